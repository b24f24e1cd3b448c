// A system library opened by name when it is first needed (dlopen), so that
// nothing else starts slower for carrying it and the libraries it brings.
#pragma once

#include <dlfcn.h>

#include <initializer_list>

namespace tamsadle::system_library {

// The first of the names the loader finds (RTLD_NOW, RTLD_LOCAL); null when none.
inline void* open_first(std::initializer_list<const char*> names) {
    for (const char* name : names) {
        if (void* library = dlopen(name, RTLD_NOW | RTLD_LOCAL)) return library;
    }
    return nullptr;
}

// Finds each function of a library by its symbol, remembering whether one
// was missing.
class Symbols {
public:
    explicit Symbols(void* library) : library_(library) {}
    template <typename Function>
    void find(Function& function, const char* symbol) {
        function = reinterpret_cast<Function>(dlsym(library_, symbol));
        if (function == nullptr) complete_ = false;
    }
    bool complete() const { return complete_; }

private:
    void* library_;
    bool complete_ = true;
};

}  // namespace tamsadle::system_library
