// libarchive, opened by name the first time a backup is written or read
// (it brings libxml2 and the compressors, which nothing else needs at start).
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <string>

namespace tamsadle::backup {

struct Archive {
    archive* (*write_new)();
    int (*write_add_filter_gzip)(archive*);
    int (*write_set_filter_option)(archive*, const char*, const char*, const char*);
    int (*write_set_format_pax_restricted)(archive*);
    int (*write_open_filename)(archive*, const char*);
    int (*write_header)(archive*, archive_entry*);
    la_ssize_t (*write_data)(archive*, const void*, size_t);
    int (*write_finish_entry)(archive*);
    int (*write_close)(archive*);
    int (*write_free)(archive*);
    archive* (*read_new)();
    int (*read_support_filter_gzip)(archive*);
    int (*read_support_format_tar)(archive*);
    int (*read_open_filename)(archive*, const char*, size_t);
    int (*read_next_header)(archive*, archive_entry**);
    la_ssize_t (*read_data)(archive*, void*, size_t);
    int (*read_free)(archive*);
    const char* (*error_string)(archive*);
    archive_entry* (*entry_new)();
    void (*entry_free)(archive_entry*);
    void (*entry_set_pathname)(archive_entry*, const char*);
    void (*entry_set_size)(archive_entry*, la_int64_t);
    void (*entry_set_filetype)(archive_entry*, unsigned int);
    void (*entry_set_perm)(archive_entry*, __LA_MODE_T);
    void (*entry_set_mtime)(archive_entry*, time_t, long);
    const char* (*entry_pathname)(archive_entry*);
    __LA_MODE_T (*entry_filetype)(archive_entry*);
    la_int64_t (*entry_size)(archive_entry*);
};

// The library's functions; null, with why, when it cannot be opened.
const Archive* load_archive(std::string& why);

}  // namespace tamsadle::backup
