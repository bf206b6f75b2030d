#pragma once
// SDL_image, loaded on first use (platform/sdl/runtime_library.hpp): with a filled sprite cache
// a start decodes no image, and the library's PNG, JPEG, TIFF and WebP codecs are not mapped.
// Each call answers as SDL_image would when the library cannot be loaded: null or -1, with the
// reason in SDL_GetError().

struct SDL_Surface;
struct SDL_RWops;

namespace qt {

SDL_Surface* image_load_file(const char* path);                     // IMG_Load
SDL_Surface* image_load_rw(SDL_RWops* rw, bool free_source);         // IMG_Load_RW
SDL_Surface* image_load_svg_sized(SDL_RWops* rw, int width, int height);  // IMG_LoadSizedSVG_RW
int image_save_png(SDL_Surface* surface, SDL_RWops* rw);             // IMG_SavePNG_RW, `rw` kept
int image_save_jpeg(SDL_Surface* surface, SDL_RWops* rw, int quality);  // IMG_SaveJPG_RW, `rw` kept
// IMG_Quit when the library was loaded; nothing otherwise.
void image_library_quit();

}  // namespace qt
