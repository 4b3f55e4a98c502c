// The Windows program's resources, read back from the built executable: the
// manifest with UTF-8 as code page and long paths, and the version.
#ifdef _WIN32
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

std::wstring Program() { return std::filesystem::path(PROGRAM_PATH).wstring(); }

// The program's manifest (resource 1 of type RT_MANIFEST); empty without one.
std::string ProgramManifest() {
  HMODULE module = LoadLibraryExW(Program().c_str(), nullptr,
                                  LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (module == nullptr) return std::string();
  std::string manifest;
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  HGLOBAL loaded = found == nullptr ? nullptr : LoadResource(module, found);
  const char* bytes = loaded == nullptr ? nullptr : static_cast<const char*>(LockResource(loaded));
  if (bytes != nullptr) manifest.assign(bytes, SizeofResource(module, found));
  FreeLibrary(module);
  return manifest;
}

// A text of the program's version information; empty when there is none.
std::wstring VersionText(const wchar_t* name) {
  std::string info(GetFileVersionInfoSizeW(Program().c_str(), nullptr), '\0');
  if (info.empty() || !GetFileVersionInfoW(Program().c_str(), 0, info.size(), &info[0])) return L"";
  void* value = nullptr;
  UINT length = 0;
  const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
  if (!VerQueryValueW(&info[0], path.c_str(), &value, &length) || length == 0) return L"";
  return std::wstring(static_cast<const wchar_t*>(value), length - 1);
}

TEST(ProgramResources, TheManifestAsksForUtf8AndLongPaths) {
  const std::string manifest = ProgramManifest();
  EXPECT_NE(manifest.find("<activeCodePage xmlns=\"http://schemas.microsoft.com/SMI/2019/"
                          "WindowsSettings\">UTF-8</activeCodePage>"),
            std::string::npos)
      << manifest;
  EXPECT_NE(manifest.find("<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/"
                          "WindowsSettings\">true</longPathAware>"),
            std::string::npos)
      << manifest;
}

TEST(ProgramResources, TheVersionNamesTheProgramAndItsVersion) {
  EXPECT_EQ(VersionText(L"ProductName"), L"extractor");
  EXPECT_EQ(VersionText(L"ProductVersion"), L"" PROJECT_VERSION_TEXT);
  EXPECT_EQ(VersionText(L"FileVersion"), L"" PROJECT_VERSION_TEXT);
  EXPECT_EQ(VersionText(L"OriginalFilename"), L"extractor.exe");
  EXPECT_FALSE(VersionText(L"FileDescription").empty());
}

}  // namespace
#endif
