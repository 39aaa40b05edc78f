#pragma once
// Storage for records of one size that a scan makes and frees by the million (elements, key
// tree nodes): carved from large blocks and reused through a free list, so that each record
// costs neither a trip through the heap nor the heap's own header. It holds raw storage only;
// the caller constructs and destroys the records in it. Blocks are kept for the next scan.
// Under AddressSanitizer every record comes from the heap, so that use after free is caught.

#include <cstddef>
#include <mutex>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define HALVORINE_POOL_BYPASS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HALVORINE_POOL_BYPASS 1
#endif
#endif

template <std::size_t Size>
class RecordPool {
    static_assert(Size >= sizeof(void*) && Size % alignof(void*) == 0, "a free record holds the next link");

public:
    // The pool of the process: never destroyed, since records may be freed during exit.
    static RecordPool& instance()
    {
        static RecordPool* pool = new RecordPool;
        return *pool;
    }

    // Storage for one record, or null when memory is exhausted.
    void* allocate() noexcept
    {
#ifdef HALVORINE_POOL_BYPASS
        return ::operator new(Size, std::nothrow);
#else
        // Records are made in the worker and freed there or, at exit, in the interface thread.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_free) {
            Link* l = m_free;
            m_free = l->next;
            return l;
        }
        if (m_left == 0) {
            auto* block = static_cast<unsigned char*>(::operator new(Size * RECORDS_PER_BLOCK, std::nothrow));
            if (!block)
                return nullptr;
            m_next = block;
            m_left = RECORDS_PER_BLOCK;
        }
        void* p = m_next;
        m_next += Size;
        --m_left;
        return p;
#endif
    }

    void release(void* p) noexcept
    {
        if (!p)
            return;
#ifdef HALVORINE_POOL_BYPASS
        ::operator delete(p);
#else
        std::lock_guard<std::mutex> lock(m_mutex);
        auto* l = static_cast<Link*>(p);
        l->next = m_free;
        m_free = l;
#endif
    }

private:
    struct Link {
        Link* next;
    };
    static constexpr std::size_t RECORDS_PER_BLOCK = 4096;

    RecordPool() = default;

    std::mutex m_mutex;
    Link* m_free = nullptr;
    unsigned char* m_next = nullptr;
    std::size_t m_left = 0;
};
