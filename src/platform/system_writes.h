// Inside the platform layer: each system's own creations, writes,
// truncations, flushes and renames, which recorded_writes.cpp wraps once
// for both systems so that a test can see the order of the durable writes.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace platform {

bool SystemCreateToCopyTo(const std::string& path, FileHandle& file);
bool SystemCreateUnnamed(const std::string& path, FileHandle& file);
bool SystemCreateTemporaryFile(const std::string& folder, FileHandle& file);
bool SystemWriteAll(const FileHandle& file, const char* bytes, size_t size);
bool SystemWriteAt(const FileHandle& file, uint64_t offset, const char* bytes, size_t size);
CopyResult SystemCopyRange(const FileHandle& source, uint64_t offset, uint64_t size,
                           const FileHandle& target);
bool SystemFlushToDisk(const FileHandle& file);
bool SystemTruncate(const FileHandle& file, uint64_t length);
bool SystemRenameReplacing(const std::string& from, const std::string& to);

}  // namespace platform
