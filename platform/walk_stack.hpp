#pragma once
// The open entries of a depth-first walk of the object tree. A walk rarely has more than a few
// dozen open at once, so they live inside the stack itself, and only a walk past `N` takes
// memory from the heap: a candy's move between parents and every look-up by name walk the
// tree, and would otherwise each ask the allocator for a list.

#include <array>
#include <cstddef>
#include <vector>

namespace qt {

template <class T, std::size_t N = 32>
class WalkStack {
public:
    bool empty() const { return size_ == 0; }
    void push(T value) {
        if (size_ < N) inline_[size_] = value;
        else spill_.push_back(value);
        ++size_;
    }
    // The entry pushed last.
    T pop() {
        --size_;
        if (size_ < N) return inline_[size_];
        T value = spill_.back();
        spill_.pop_back();
        return value;
    }

private:
    std::array<T, N> inline_;
    std::size_t size_ = 0;
    std::vector<T> spill_;  // the entries past the first N, in push order
};

}  // namespace qt
