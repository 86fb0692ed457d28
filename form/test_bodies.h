// Test support: small multipart/form-data bodies built as fixtures (delimiter --XYZ).
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace test_bodies {

inline std::string Field(const std::string& name, const std::string& value) {
  return "--XYZ\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
}

inline std::string File(const std::string& name, const std::string& filename, const std::string& data) {
  return "--XYZ\r\nContent-Disposition: form-data; name=\"" + name + "\"; filename=\"" + filename +
         "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + data + "\r\n";
}

inline const std::string kEnd = "--XYZ--\r\n";

// One 20-byte directory record: two numbers of 9 digits, each followed by a space.
inline std::string Record(long a, long b) {
  char r[32];
  snprintf(r, sizeof r, "%09ld %09ld ", a, b);
  return r;
}

struct Upload {
  std::string name;  // the file name the client sends
  std::string data;
};

// A body whose first part "magic" is an upload directory listing the files (each in a
// part of its own, named xfile001 ...) with their true offsets and sizes. *line gets
// the directory line; extra is appended to it.
inline std::string DirectoryBody(const std::vector<Upload>& files, std::string* line = nullptr,
                                 const std::string& extra = "") {
  std::string head = "--XYZ\r\nContent-Disposition: form-data; name=\"magic\"\r\n\r\n";
  size_t lineLength = 20 * (files.size() + 1) + extra.size();
  std::string tail;
  std::vector<std::pair<size_t, size_t>> at;
  size_t total = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    char name[32];
    snprintf(name, sizeof name, "xfile%03zu", i + 1);
    tail += "\r\n--XYZ\r\nContent-Disposition: form-data; name=\"" + std::string(name) + "\"; filename=\"" +
            files[i].name + "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
    at.push_back({head.size() + lineLength + tail.size(), files[i].data.size()});
    tail += files[i].data;
    total += files[i].data.size();
  }
  tail += "\r\n--XYZ--\r\n";
  std::string dir = Record(static_cast<long>(files.size()), static_cast<long>(total));
  for (auto& [offset, size] : at) dir += Record(static_cast<long>(offset), static_cast<long>(size));
  dir += extra;
  if (line) *line = dir;
  return head + dir + tail;
}

}  // namespace test_bodies
