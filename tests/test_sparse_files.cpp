// A disk image with little data and long holes: every edit gives the bytes
// it gives on the same image written out in full, and where it passes zeros
// on unchanged, its result keeps the holes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "e2e_support.h"

using namespace bytewarp::testing;

namespace {

constexpr int64_t kSize = 16 << 20;
constexpr int64_t kPiece = 64 << 10;

int64_t allocated(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_blocks) * 512 : -1;
}

// 64 KiB of text at the start, the middle and the end; holes between.
bool writeImage(const std::string& path, std::string& content) {
  std::mt19937 rng(3);
  static const char alphabet[] = "abc XYZ\t\n\r\"";
  content.assign(kSize, '\0');
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || ::ftruncate(fd, kSize) != 0) return false;
  for (int64_t at : {int64_t{0}, kSize / 2, kSize - kPiece}) {
    for (int64_t i = at; i < at + kPiece; ++i) content[i] = alphabet[rng() % (sizeof alphabet - 1)];
    if (::pwrite(fd, content.data() + at, kPiece, at) != kPiece) return false;
  }
  return ::close(fd) == 0;
}

TEST(SparseFiles, EditsKeepTheHolesOfADiskImage) {
  Sandbox box;
  std::string content;
  ASSERT_TRUE(writeImage(box.path("img"), content));
  if (allocated(box.path("img")) > kSize / 2) GTEST_SKIP() << "the file system of " << box.dir() << " keeps no holes";
  box.write("flat", content);

  const std::vector<std::vector<std::string>> commands = {
      {"/c", "1M", "12M"}, {"/r", "1M", "4M"},   {"/o", "100", "XY"}, {"/x", "-4M", "00FF"}, {"/a", "XYZ", "abc"},
      {"/e", "-3", "8"},   {"/p", "0"},           {"/p", "4"},         {"/p", "-1"},          {"/u"},
      {"/+"},              {"/d", "0", "8"},      {"/i", "3", "//"},   {"/s", "8"},           {"/t", "8"},
  };
  for (const auto& command : commands) {
    std::vector<std::string> onImage{"img"}, onFlat{"flat"};
    onImage.insert(onImage.end(), command.begin(), command.end());
    onFlat.insert(onFlat.end(), command.begin(), command.end());
    const RunOutput sparse = box.run(onImage), dense = box.run(onFlat);
    const std::string name = command[0] + (command.size() > 1 ? " " + command[1] : "");
    ASSERT_EQ(sparse.exitCode, 1) << name << sparse.err;
    EXPECT_TRUE(box.read("img.new") == box.read("flat.new")) << name;
    EXPECT_LT(allocated(box.path("img.new")), 1 << 20) << name;
  }
  EXPECT_EQ(box.read("img.new").size(), box.read("flat.new").size());

  // Replacing the image itself, and splitting it: every chunk keeps its holes.
  ASSERT_EQ(box.run({"img", "/w", "/o", "100", "XY"}).exitCode, 1);
  ASSERT_EQ(box.run({"flat", "/o", "100", "XY"}).exitCode, 1);
  EXPECT_TRUE(box.read("img") == box.read("flat.new"));
  EXPECT_LT(allocated(box.path("img")), 1 << 20);
  ASSERT_EQ(box.run({"img", "/j", "5M"}).exitCode, 1);
  std::string joined;
  for (const char* chunk : {"img.001", "img.002", "img.003", "img.004"}) {
    joined += box.read(chunk);
    EXPECT_LT(allocated(box.path(chunk)), 1 << 20) << chunk;
  }
  EXPECT_TRUE(joined == box.read("img"));
}

}  // namespace
