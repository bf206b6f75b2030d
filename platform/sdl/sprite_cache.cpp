/*
 * Keeps drawn sprites as files of raw pixels, to be read back instead of drawn again. store()
 * writes a head, the resource name and the packed rows; open() checks these against the request
 * and the source file's present size and time, and treats a mismatch as a miss. After a successful
 * open() the descriptor stands at the first pixel, and the pixels are taken by either
 * read_pixels() or map_pixels(); load() joins open() and read_pixels() to fill a surface. Both
 * ways of taking pixels renew the file's time, by which trim() picks what to delete.
 */
#include "platform/sdl/sprite_cache.hpp"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qt {

namespace {

constexpr char kMagic[8] = {'Q', 'T', 'S', 'P', 'R', 'I', 'T', '1'};
constexpr int kMaxSide = 8192;

// Fixed-size head of a kept file, then the resource name, then h rows of w * 4 bytes.
struct Head {
    // The struct is written and read as raw bytes, 56 in all with no padding between the fields. A
    // change of layout needs a change of kMagic too, or files kept before would be read wrongly.
    char magic[8];
    std::uint32_t asked_width, asked_height;  // the size asked for (the file's name says it too)
    std::uint32_t width, height, format, opaque;  // the pixels kept (a drawing keeps its shape)
    std::uint64_t source_size;
    std::int64_t source_time;  // nanoseconds
    std::uint32_t name_length, reserved;
};

bool source_stamp(const std::filesystem::path& source, std::uint64_t& size, std::int64_t& time) {
    std::error_code ec;
    size = std::filesystem::file_size(source, ec);
    if (ec) return false;
    const auto t = std::filesystem::last_write_time(source, ec);
    if (ec) return false;
    // Only compared for equality with a stamp made the same way, so the clock's starting point
    // does not matter.
    time = static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count());
    return true;
}

bool read_all(int fd, void* to, std::size_t n) {
    auto* p = static_cast<char*>(to);
    while (n > 0) {
        const ssize_t got = ::read(fd, p, n);
        if (got < 0 && errno == EINTR) continue;
        // A return of 0 is the end of the file: fewer bytes than asked for count as a failure.
        if (got <= 0) return false;
        p += got;
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

// Serves the file's name only. Two resources with the same hash share a file name, and open()
// tells them apart by the full name stored in the file.
std::uint64_t fnv(const std::string& s) {
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

}  // namespace

std::filesystem::path SpriteCache::default_dir() {
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    if (xdg && *xdg) return std::filesystem::path(xdg) / "quarterturn" / "sprites";
    const char* home = std::getenv("HOME");
    if (home && *home) return std::filesystem::path(home) / ".cache" / "quarterturn" / "sprites";
    // No folder can be named; open() and store() give up at once when dir_ is empty.
    return {};
}

std::filesystem::path SpriteCache::file_for(const std::string& resource, int w, int h) const {
    char name[64];
    std::snprintf(name, sizeof name, "%016llx-%dx%d.px", static_cast<unsigned long long>(fnv(resource)), w, h);
    return dir_ / name;
}

SpriteCache::Kept::~Kept() {
    if (map) ::munmap(map, map_length);
    if (fd >= 0) ::close(fd);
}

// On failure kept may still hold an open descriptor, which its destructor closes; false means a
// miss, after which the caller has to draw.
bool SpriteCache::open(const std::filesystem::path& source, const std::string& resource, int w, int h,
                       std::uint32_t format, Kept& kept) const {
    // Both sides asked for, or neither (any size).
    const bool any_size = w == 0 && h == 0;
    if (dir_.empty() || w < 0 || h < 0 || (w == 0) != (h == 0) || w > kMaxSide || h > kMaxSide) return false;
    std::uint64_t size = 0;
    std::int64_t time = 0;
    if (!source_stamp(source, size, time)) return false;
    kept.file = file_for(resource, w, h);
    kept.fd = ::open(kept.file.c_str(), O_RDONLY | O_CLOEXEC);
    if (kept.fd < 0) return false;
    Head head{};
    if (!read_all(kept.fd, &head, sizeof head)) return false;
    // Kept at any size: the file says the size it was drawn at, as it was asked for.
    const std::uint32_t asked_w = any_size ? head.width : static_cast<std::uint32_t>(w);
    const std::uint32_t asked_h = any_size ? head.height : static_cast<std::uint32_t>(h);
    if (std::memcmp(head.magic, kMagic, sizeof kMagic) != 0 || head.asked_width != asked_w ||
        head.asked_height != asked_h || head.width < 1 || head.height < 1 || head.width > kMaxSide || head.height > kMaxSide ||
        head.width > head.asked_width || head.height > head.asked_height || head.format != format || head.opaque > 1 ||
        head.source_size != size || head.source_time != time || head.name_length != resource.size())
        return false;
    std::string name(resource.size(), '\0');
    if (!read_all(kept.fd, name.data(), name.size()) || name != resource) return false;
    // Exactly the rows it says, no more and no less.
    struct stat st{};
    // A 100 x 50 picture with a 10-byte name gives 56 + 10 + 20000 = 20066 bytes. map_pixels()
    // relies on this check, since touching a mapping well past the end of its file raises a bus
    // error.
    const std::uint64_t expect = sizeof head + resource.size() + std::uint64_t{head.width} * head.height * 4;
    if (::fstat(kept.fd, &st) != 0 || static_cast<std::uint64_t>(st.st_size) != expect) return false;
    kept.file_length = expect;
    kept.pixels_at = sizeof head + resource.size();
    kept.width = static_cast<int>(head.width);
    kept.height = static_cast<int>(head.height);
    kept.opaque = head.opaque == 1;
    return true;
}

bool SpriteCache::read_pixels(Kept& kept, void* pixels, int pitch) const {
    if (kept.fd < 0) return false;
    const std::size_t row = static_cast<std::size_t>(kept.width) * 4;
    bool ok = true;
    if (static_cast<std::size_t>(pitch) == row) {
        ok = read_all(kept.fd, pixels, row * static_cast<std::size_t>(kept.height));  // straight into place
    } else {
        // The file's rows are packed, so where the target pads its rows each one is read to its
        // own start.
        for (int y = 0; y < kept.height && ok; ++y) ok = read_all(kept.fd, static_cast<char*>(pixels) + y * pitch, row);
    }
    ::close(kept.fd);
    // Pixels can be read once: a second call finds no descriptor, and the destructor does not
    // close it again.
    kept.fd = -1;
    if (!ok) return false;
    // Counted as used: the folder's trim keeps what is read.
    ::utimensat(AT_FDCWD, kept.file.c_str(), nullptr, 0);
    return true;
}

// The pointer lasts as long as kept, whose destructor unmaps it. The map starts at the file's
// first byte because an offset must be a multiple of the page size, and pixels_at then skips the
// head and the name.
const void* SpriteCache::map_pixels(Kept& kept) const {
    if (kept.fd < 0 || kept.map) return nullptr;
    // Mapped in one go from the page cache: the rows are copied once, into the texture.
    void* m = ::mmap(nullptr, kept.file_length, PROT_READ, MAP_PRIVATE | MAP_POPULATE, kept.fd, 0);
    if (m == MAP_FAILED) return nullptr;
    kept.map = m;
    kept.map_length = kept.file_length;
    ::utimensat(AT_FDCWD, kept.file.c_str(), nullptr, 0);
    return static_cast<const char*>(m) + kept.pixels_at;
}

SDL_Surface* SpriteCache::load(const std::filesystem::path& source, const std::string& resource, int w, int h,
                               std::uint32_t format, bool& opaque) const {
    Kept kept;
    if (!open(source, resource, w, h, format, kept)) return nullptr;
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, kept.width, kept.height, 32, format);
    if (!s) return nullptr;
    if (SDL_BYTESPERPIXEL(s->format->format) != 4) {
        SDL_FreeSurface(s);
        return nullptr;
    }
    SDL_LockSurface(s);
    const bool ok = read_pixels(kept, s->pixels, s->pitch);
    SDL_UnlockSurface(s);
    if (!ok) {
        SDL_FreeSurface(s);
        return nullptr;
    }
    opaque = kept.opaque;
    return s;
}

void SpriteCache::trim() const {
    struct Entry {
        std::filesystem::file_time_type used;
        std::uintmax_t size;
        std::filesystem::path path;
    };
    std::vector<Entry> entries;
    std::uintmax_t total = 0;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(dir_, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec)) {
        // Leaves out the .new files that a store() may be writing.
        if (it->path().extension() != ".px") continue;
        std::error_code e2;
        const std::uintmax_t size = it->file_size(e2);
        const auto used = it->last_write_time(e2);
        if (e2) continue;
        entries.push_back({used, size, it->path()});
        total += size;
    }
    if (total <= limit_) return;
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.used < b.used; });
    for (const Entry& e : entries) {
        // Stops at three quarters of the limit, so the next stores do not each have to delete
        // again: with a limit of 1000 bytes, 1100 come down to 750 or less, longest unused first.
        if (total <= limit_ / 4 * 3) break;
        if (std::filesystem::remove(e.path, ec)) total -= e.size;
    }
}

void SpriteCache::store(const std::filesystem::path& source, const std::string& resource, int w, int h,
                        SDL_Surface* surface, bool opaque) const {
    // A drawing fits in the size asked for (it keeps its shape); anything else is not kept. Asked
    // for at any size (0 x 0), it is kept at its own.
    const bool any_size = w == 0 && h == 0 && surface;
    // A null surface makes any_size false, so it is not touched before the check below turns it
    // away.
    const int asked_w = any_size ? surface->w : w, asked_h = any_size ? surface->h : h;
    if (dir_.empty() || !surface || asked_w <= 0 || asked_h <= 0 || asked_w > kMaxSide || asked_h > kMaxSide ||
        surface->w < 1 || surface->h < 1 || surface->w > asked_w || surface->h > asked_h ||
        SDL_BYTESPERPIXEL(surface->format->format) != 4)
        return;
    Head head{};
    std::memcpy(head.magic, kMagic, sizeof kMagic);
    head.asked_width = static_cast<std::uint32_t>(asked_w);
    head.asked_height = static_cast<std::uint32_t>(asked_h);
    head.width = static_cast<std::uint32_t>(surface->w);
    head.height = static_cast<std::uint32_t>(surface->h);
    head.format = surface->format->format;
    head.opaque = opaque ? 1 : 0;
    head.name_length = static_cast<std::uint32_t>(resource.size());
    if (!source_stamp(source, head.source_size, head.source_time)) return;
    std::error_code ec;
    std::filesystem::create_directories(dir_, ec);
    // Named by the w and h of the call, so a drawing of any size goes to the 0x0 name that open()
    // looks for, though its head says the real size.
    const std::filesystem::path file = file_for(resource, w, h);
    // Written aside and renamed over: a start running beside this one never reads half a file.
    const std::filesystem::path tmp = file.string() + "." + std::to_string(::getpid()) + ".new";
    {
        // The process id keeps two runs from writing the same temporary file. The inner scope
        // closes the stream, and so writes out its buffer, before the rename.
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(&head), sizeof head);
        out.write(resource.data(), static_cast<std::streamsize>(resource.size()));
        SDL_LockSurface(surface);
        for (int y = 0; y < surface->h; ++y)
            out.write(static_cast<const char*>(surface->pixels) + y * surface->pitch,
                      static_cast<std::streamsize>(surface->w) * 4);
        SDL_UnlockSurface(surface);
        // Also catches a file that could not be opened, as when create_directories() failed,
        // because the stream stays failed through the writes.
        if (!out) {
            out.close();
            std::filesystem::remove(tmp, ec);
            return;
        }
    }
    std::filesystem::rename(tmp, file, ec);
    if (ec) std::filesystem::remove(tmp, ec);
    // The folder is looked over at the first store of a run and every 64th after it.
    if (stores_++ % 64 == 0) trim();
}

}  // namespace qt
