#pragma once
// A read failure that tests can make the stored-record readers meet, as a
// failing disk or a process out of descriptors would: running as root, a
// file's permission bits cannot make a read fail.
namespace orvek::inline base::fs {

// The errno the next record reads fail with after opening the file; 0 when none.
int injected_read_error();

// While alive, every read of a stored record (the state folder's readers and
// read_file) fails with `err` once the file is open.
class InjectedReadError {
 public:
  explicit InjectedReadError(int err);
  ~InjectedReadError();
  InjectedReadError(const InjectedReadError&) = delete;
  InjectedReadError& operator=(const InjectedReadError&) = delete;

 private:
  int previous_;
};

}  // namespace orvek::base::fs
