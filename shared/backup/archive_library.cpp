/*
 * Fills a table of libarchive function pointers at run time, so the program can start without the
 * library and only backups depend on it. The lookup is given the library's file name, the text to
 * report when it is not found, and a function that fills the table symbol by symbol. Callers reach
 * libarchive through the returned table and do not own it.
 */
#include "shared/backup/archive_library.hpp"

#include "shared/system_library.hpp"

namespace tamsadle::backup {

const Archive* load_archive(std::string& why) {
    return system_library::load_table<Archive>(
        {"libarchive.so.13"}, "libarchive.so.13 not found",
        [](system_library::Symbols& s, Archive& a) {
            // Each pointer is paired with its symbol by text alone, so the compiler cannot notice
            // a wrong name or a signature in Archive that differs from the library's. A function
            // added to Archive needs its line here too, or its pointer is not looked up.
            s.find(a.write_new, "archive_write_new");
            s.find(a.write_add_filter_gzip, "archive_write_add_filter_gzip");
            s.find(a.write_set_filter_option, "archive_write_set_filter_option");
            s.find(a.write_set_format_pax_restricted, "archive_write_set_format_pax_restricted");
            s.find(a.write_open_filename, "archive_write_open_filename");
            s.find(a.write_header, "archive_write_header");
            s.find(a.write_data, "archive_write_data");
            s.find(a.write_finish_entry, "archive_write_finish_entry");
            s.find(a.write_close, "archive_write_close");
            s.find(a.write_free, "archive_write_free");
            s.find(a.read_new, "archive_read_new");
            s.find(a.read_support_filter_gzip, "archive_read_support_filter_gzip");
            s.find(a.read_support_format_tar, "archive_read_support_format_tar");
            s.find(a.read_open_filename, "archive_read_open_filename");
            s.find(a.read_next_header, "archive_read_next_header");
            s.find(a.read_data, "archive_read_data");
            s.find(a.read_free, "archive_read_free");
            s.find(a.error_string, "archive_error_string");
            s.find(a.entry_new, "archive_entry_new");
            s.find(a.entry_free, "archive_entry_free");
            s.find(a.entry_set_pathname, "archive_entry_set_pathname");
            s.find(a.entry_set_size, "archive_entry_set_size");
            s.find(a.entry_set_filetype, "archive_entry_set_filetype");
            s.find(a.entry_set_perm, "archive_entry_set_perm");
            s.find(a.entry_set_mtime, "archive_entry_set_mtime");
            s.find(a.entry_pathname, "archive_entry_pathname");
            s.find(a.entry_filetype, "archive_entry_filetype");
            s.find(a.entry_size, "archive_entry_size");
        },
        why);
}

}  // namespace tamsadle::backup
