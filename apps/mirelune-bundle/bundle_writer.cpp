/*
 * Writes a bundle's files in a fixed order: the list, the pack, the loose files, then the updater.
 * WriteBundle stops at the first failure and leaves the files finished before it in place;
 * WriteNewFile removes just the one it was writing. *failed is set ahead of each step, so an early
 * return already names the file concerned. The pack goes through archive::WritePack, the other
 * files through WriteNewFile.
 */
#include "apps/mirelune-bundle/bundle_writer.h"

#include <functional>
#include <memory>
#include <vector>

#include "apps/mirelune-bundle/install_tree.h"
#include "apps/mirelune-bundle/stretch_reader.h"
#include "archive/archive_errors.h"
#include "archive/entry_source.h"
#include "archive/file_handle.h"
#include "archive/pack_writer.h"
#include "host/host_services.h"
#include "engine/update_list.h"
#include "host/win32_constants.h"

namespace mirelune::bundle {

namespace {

namespace w = win32;

// Creates the file (never over an existing one), lets fill write it, and
// sends it to the disk. On failure the file is removed again.
uint32_t WriteNewFile(const std::string& path, const std::function<uint32_t(CFileHandle&)>& fill) {
  HostHandle handle =
      Host().CreateFileA(path.c_str(), w::kGenericRead | w::kGenericWrite, 0, w::kCreateNew, w::kFileAttributeNormal);
  // Returns before the cleanup below, so a file that already stood at this path is not deleted.
  if (handle == InvalidHandle()) return archive::LastErrorOr(w::kErrorCantResolveFilename);
  CFileHandle file;
  file.m_hFile = handle;
  uint32_t error = fill(file);
  if (error == 0 && !Host().FlushFileBuffers(file.m_hFile)) error = archive::LastErrorOr(w::kErrorIoDevice);
  file.Close();
  // The handle was opened without sharing, so the file has to be closed before it can be deleted.
  if (error != 0) Host().DeleteFileA(path.c_str());
  return error;
}

// CreateDirectoryA makes one level at a time, so this relies on ParentFolders giving outer folders
// before inner ones. A folder that exists already is no error, as several files may share it.
uint32_t MakeFolders(const std::string& root, const std::string& name) {
  for (const std::string& folder : ParentFolders(name)) {
    if (!Host().CreateDirectoryA((root + folder).c_str()) && Host().GetLastError() != w::kErrorAlreadyExists) {
      return archive::LastErrorOr(w::kErrorPathNotFound);
    }
  }
  return 0;
}

}  // namespace

uint32_t WriteBundle(const std::string& root, const BundleLayout& layout, const std::string& listBytes,
                     const std::string& updater, WrittenBundle* written, std::string* failed) {
  *written = WrittenBundle{};
  *failed = root + kUpdateListFileName;
  if (uint32_t error = WriteNewFile(*failed, [&](CFileHandle& file) {
        return archive::WriteExactly(file, listBytes.data(), static_cast<uint32_t>(listBytes.size()));
      })) {
    return error;
  }
  written->listBytes = listBytes.size();

  if (!layout.packName.empty()) {
    *failed = root + layout.packName;
    // --pack may name it in a folder of the bundle.
    if (uint32_t error = MakeFolders(root, layout.packName)) return error;
    // entries holds bare pointers to these sources. They stay valid while the vector grows because
    // each source is allocated on its own, and sources must outlive the WritePack call.
    std::vector<std::unique_ptr<archive::EntrySource>> sources;
    std::vector<archive::EntryToWrite> entries;
    for (const BundleFile& file : layout.packed) {
      sources.push_back(std::make_unique<archive::FileStretchSource>(file.content.path, file.content.offset,
                                                                     file.content.size));
      entries.push_back({file.name, sources.back().get()});
    }
    archive::PackWriteFailure where;
    if (uint32_t error = archive::WritePack(*failed, entries, {}, &where)) {
      // where.entry indexes layout.packed because entries was filled in the same order. When it is
      // set, the file reported is the one the entry's data comes from, not the pack.
      if (where.entry >= 0) *failed = layout.packed[static_cast<size_t>(where.entry)].content.path;
      return error;
    }
    CFileHandle pack;
    if (pack.OpenForRead(failed->c_str())) written->packBytes = static_cast<uint64_t>(pack.GetLength());
  }

  StretchReader reader;
  for (const BundleFile& file : layout.loose) {
    *failed = root + file.name;
    if (uint32_t error = MakeFolders(root, file.name)) return error;
    uint32_t error = WriteNewFile(*failed, [&](CFileHandle& out) {
      return reader.Read(file.content, [&](const uint8_t* data, uint32_t size) {
        return archive::WriteExactly(out, data, size);
      });
    });
    if (error != 0) return error;
    written->looseBytes += file.content.size;
  }
  reader.CloseAll();

  if (!updater.empty()) {
    *failed = root + kUpdaterFileName;
    Stretch whole{updater, 0, 0};
    {
      CFileHandle source;
      if (!source.OpenForRead(updater.c_str())) return archive::LastErrorOr(w::kErrorFileNotFound);
      const int64_t length = source.GetLength();
      // Tested while still signed: a length of -1 cast to uint64_t would become a huge size.
      if (length < 0) return archive::LastErrorOr(w::kErrorInvalidFunction);
      whole.size = static_cast<uint64_t>(length);
    }
    uint32_t error = WriteNewFile(*failed, [&](CFileHandle& out) {
      return reader.Read(whole, [&](const uint8_t* data, uint32_t size) {
        return archive::WriteExactly(out, data, size);
      });
    });
    reader.CloseAll();
    if (error != 0) return error;
    written->updaterBytes = whole.size;
  }
  // Cleared only here, once every step has succeeded.
  failed->clear();
  return 0;
}

}  // namespace mirelune::bundle
