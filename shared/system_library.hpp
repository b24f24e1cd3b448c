// A system library opened by name when it is first needed (dlopen), so that
// nothing else starts slower for carrying it and the libraries it brings.
#pragma once

#include <dlfcn.h>

#include <initializer_list>
#include <mutex>
#include <string>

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

// A library's table of functions, filled once by `find(symbols, table)` from
// the first of the names the loader finds; null, with why, when the library
// or one of its functions is missing (`missing`: what to say when it is not
// there).
template <typename Table, typename Find>
const Table* load_table(std::initializer_list<const char*> names, const char* missing, Find find, std::string& why) {
    static std::once_flag once;
    static Table table;
    static bool loaded = false;
    static std::string failure;
    std::call_once(once, [&] {
        void* library = open_first(names);
        if (library == nullptr) {
            const char* error = dlerror();
            failure = error ? error : missing;
            return;
        }
        Symbols symbols(library);
        find(symbols, table);
        if (!symbols.complete()) {
            failure = "the library found lacks functions this program uses";
            return;
        }
        loaded = true;
    });
    if (!loaded) why = failure;
    return loaded ? &table : nullptr;
}

}  // namespace tamsadle::system_library
