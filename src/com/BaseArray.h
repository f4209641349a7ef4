// A growable array of interface pointers or small records on the process heap, with fixed
// growth and shrink rules.
//
// Misuse throws: std::out_of_range "value outside of BaseArray bounds" for an index outside
// the elements, std::logic_error "Cannot call Remove on empty BaseArray", "Reserved is less
// than elements" (adding to a borrowed buffer without room) and "You do not own the
// buffer!" (growing a borrowed buffer). Lack of memory is a false result, not an exception,
// except where a function says otherwise.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "platform/win_types.h"

namespace vorn {

// Where every BaseArray buffer comes from: the C runtime's heap, which is the process heap
// here. A test may replace `allocate` to make allocations fail.
struct BaseArrayHeap {
    void* (*allocate)(std::size_t bytes) = [](std::size_t bytes) { return std::malloc(bytes); };
    void (*release)(void* block) = [](void* block) { std::free(block); };
};

inline BaseArrayHeap base_array_heap;

template <class T>
class BaseArray {
    static_assert(std::is_trivially_copyable_v<T>, "elements move as bytes");

public:
    // The size of a first buffer, and the least a full buffer grows to.
    static constexpr std::int64_t min_block_bytes = 64;
    static_assert(sizeof(T) <= min_block_bytes);

    // Empty and owning, with no buffer.
    BaseArray() noexcept = default;
    // Owning, with room for `reserve` elements; std::bad_alloc when the buffer cannot be had.
    explicit BaseArray(int reserve)
    {
        if (reserve > 0) {
            m_data = allocate(static_cast<std::int64_t>(reserve) * element_bytes);
            if (m_data == nullptr)
                throw std::bad_alloc();
            m_capacity = reserve;
        }
    }
    // Works inside `buffer`, which holds room for `capacity` elements and stays the caller's:
    // the array never grows, shrinks or frees it.
    BaseArray(T* buffer, int capacity) noexcept : m_data(buffer), m_capacity(capacity), m_owns(false) {}

    BaseArray(const BaseArray&) = delete;
    BaseArray& operator=(const BaseArray&) = delete;

    // Frees an owned buffer; the elements are not released (see ReleaseAll).
    ~BaseArray() { free_buffer(); }

    // Makes this array an owning copy of `source`: the same count and capacity in a buffer
    // of its own. No element is AddRef'ed. std::bad_alloc when the buffer cannot be had,
    // with this array unchanged.
    void CopyFrom(const BaseArray& source)
    {
        T* copy = nullptr;
        if (source.m_capacity > 0) {
            copy = allocate(static_cast<std::int64_t>(source.m_capacity) * element_bytes);
            if (copy == nullptr)
                throw std::bad_alloc();
            std::memcpy(copy, source.m_data, static_cast<std::size_t>(source.m_count) * sizeof(T));
        }
        free_buffer();
        m_data = copy;
        m_count = source.m_count;
        m_capacity = source.m_capacity;
        m_owns = true;
    }

    // Appends `element`. False when the buffer had to grow and no memory was to be had; the
    // array is unchanged then.
    bool Add(const T& element)
    {
        if (m_count < 0)
            throw std::out_of_range("value outside of BaseArray bounds");
        if (m_count == 0) {
            if (m_capacity < 1) {
                if (!m_owns)
                    throw std::logic_error("Reserved is less than elements");
                free_buffer();
                m_capacity = 0;
                m_data = allocate(min_block_bytes);
                if (m_data == nullptr)
                    return false;
                m_capacity = static_cast<int>(min_block_bytes / element_bytes);
            }
            m_data[0] = element;
            m_count = 1;
            return true;
        }
        if (m_count < m_capacity) {
            m_data[m_count++] = element;
            return true;
        }
        if (!m_owns)
            throw std::logic_error("You do not own the buffer!");
        const std::int64_t least = (static_cast<std::int64_t>(m_capacity) + 2) * element_bytes;
        if (least > max_bytes)
            return false;
        std::int64_t bytes = std::max(min_block_bytes, ((static_cast<std::int64_t>(m_capacity) + 1) * 3 / 2) * element_bytes);
        if (bytes < least || bytes > max_bytes)
            bytes = least;
        T* grown = allocate(bytes);
        if (grown == nullptr)
            return false;
        std::memcpy(grown, m_data, static_cast<std::size_t>(m_count) * sizeof(T));
        grown[m_count] = element;
        free_buffer();
        m_data = grown;
        m_capacity = static_cast<int>(bytes / element_bytes);
        ++m_count;
        return true;
    }

    // Removes the element at `index` (a negative index: the last one); the later ones move
    // down. An owning array whose capacity then exceeds the count by more than 64 elements
    // and by more than half the count moves into a smaller buffer. False only when that
    // smaller buffer could not be had: the element is removed all the same.
    bool RemoveAt(int index)
    {
        if (m_count == 0)
            throw std::logic_error("Cannot call Remove on empty BaseArray");
        if (index < 0)
            index = m_count - 1;
        if (index >= m_count)
            throw std::out_of_range("value outside of BaseArray bounds");
        std::memmove(m_data + index, m_data + index + 1, static_cast<std::size_t>(m_count - index - 1) * sizeof(T));
        --m_count;
        if (!m_owns || !(m_count + 64 < m_capacity && m_count * 3 / 2 < m_capacity))
            return true;
        const std::int64_t unit = m_count <= 64 ? 64 : 1024;
        const std::int64_t needed = (static_cast<std::int64_t>(m_count) + 1) * element_bytes;
        const std::int64_t bytes = (needed + unit - 1) / unit * unit;
        T* shrunk = allocate(bytes);
        if (shrunk == nullptr)
            return false;
        std::memcpy(shrunk, m_data, static_cast<std::size_t>(m_count) * sizeof(T));
        free_buffer();
        m_data = shrunk;
        m_capacity = static_cast<int>(bytes / element_bytes);
        return true;
    }

    // For arrays of interface pointers: releases every non-null element and frees an owned
    // buffer, leaving the array empty, owning and without a buffer. The array is emptied
    // before the first Release, so a release that reaches back into it finds it empty.
    void ReleaseAll() noexcept
        requires std::is_pointer_v<T>
    {
        T* data = std::exchange(m_data, nullptr);
        const int count = std::exchange(m_count, 0);
        const bool owned = std::exchange(m_owns, true);
        m_capacity = 0;
        for (int i = 0; i < count; ++i) {
            if (data[i] != nullptr)
                data[i]->Release();
        }
        if (owned)
            base_array_heap.release(data);
    }

    int GetCount() const noexcept { return m_count; }
    int GetCapacity() const noexcept { return m_capacity; }
    bool OwnsBuffer() const noexcept { return m_owns; }
    T* GetData() noexcept { return m_data; }
    const T* GetData() const noexcept { return m_data; }

    T& operator[](int index) { return m_data[checked(index)]; }
    const T& operator[](int index) const { return m_data[checked(index)]; }

private:
    static constexpr std::int64_t element_bytes = sizeof(T);
    static constexpr std::int64_t max_bytes = 0x7FFFFFFF;

    static T* allocate(std::int64_t bytes) noexcept
    {
        if (bytes <= 0 || bytes > max_bytes)
            return nullptr;
        return static_cast<T*>(base_array_heap.allocate(static_cast<std::size_t>(bytes)));
    }

    void free_buffer() noexcept
    {
        if (m_owns && m_data != nullptr)
            base_array_heap.release(m_data);
        m_data = nullptr;
    }

    int checked(int index) const
    {
        if (index < 0 || index >= m_count)
            throw std::out_of_range("value outside of BaseArray bounds");
        return index;
    }

    T* m_data = nullptr;
    int m_count = 0;
    int m_capacity = 0;
    bool m_owns = true;
};

}  // namespace vorn
