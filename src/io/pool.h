// Objects that cost more to set up than to use, kept once a user is done
// with one for the next user, on any thread.
#pragma once

#include <mutex>
#include <new>
#include <utility>

namespace io {

// A pool of default-made T. Take lends one that no other user holds, made
// when none is idle; it comes back when its lease ends. The pool holds at
// most as many as were lent at once, and frees them when it ends.
template <typename T>
class Pool {
  struct Node {
    T object;
    Node* next = nullptr;
  };

 public:
  class Lease {
   public:
    Lease(Pool& pool, Node* node) : pool_(pool), node_(node) {}
    Lease(Lease&& other) noexcept
        : pool_(other.pool_), node_(std::exchange(other.node_, nullptr)) {}
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease() {
      if (node_ != nullptr) pool_.Give(node_);
    }

    // The object lent; null when memory ran out.
    T* get() const { return node_ != nullptr ? &node_->object : nullptr; }
    T* operator->() const { return get(); }

   private:
    Pool& pool_;
    Node* node_;
  };

  Pool() = default;
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;
  ~Pool() {
    while (idle_ != nullptr) delete std::exchange(idle_, idle_->next);
  }

  Lease Take() {
    Node* node = nullptr;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (idle_ != nullptr) node = std::exchange(idle_, idle_->next);
    }
    if (node == nullptr) node = new (std::nothrow) Node();
    return Lease(*this, node);
  }

 private:
  void Give(Node* node) {
    std::lock_guard<std::mutex> lock(mutex_);
    node->next = idle_;
    idle_ = node;
  }

  std::mutex mutex_;
  Node* idle_ = nullptr;  // the objects not lent, each linking the next
};

}  // namespace io
