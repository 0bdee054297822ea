/*
 * Tests the two shared memory blocks through which running programs exchange a window handle and a
 * data word. A handler made with true creates the blocks, one made with false just opens them and
 * reads zero if they are absent. The blocks outlive a process that fails to remove them, so the
 * fixture checks before and after each test that none is left.
 */
#include "Lib/core/yMapper.h"
#include "Lib/core/yMessageLink.h"
#include "tests/support/TestHome.h"
#include "tests/support/Wait.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {
// BlockName already begins with a slash, so no separator is added. Shared memory objects appear as
// files under this folder on Linux.
QString ShmFile(const char *ABaseName) {
  return QStringLiteral("/dev/shm") + TyaMapperHandler::BlockName(QLatin1String(ABaseName), getuid());
}

bool AnyBlockLeft() {
  return QFileInfo::exists(ShmFile("yMainMapSign")) || QFileInfo::exists(ShmFile("yPlugInMapSign"));
}

class MapperTest : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_FALSE(AnyBlockLeft()); }
  void TearDown() override { EXPECT_FALSE(AnyBlockLeft()); }
};
} // namespace

TEST_F(MapperTest, WithoutBlocksEverythingReadsZeroAndWritesNothing) {
  TyaMapperHandler opener(false);
  EXPECT_EQ(opener.GetMainInstance(), 0u);
  opener.SetMainInstance(77);
  opener.SetData(5, true);
  EXPECT_EQ(opener.GetMainInstance(), 0u);
  EXPECT_EQ(opener.GetData(), 0);
  EXPECT_FALSE(AnyBlockLeft()) << "opening never creates a block";
}

TEST_F(MapperTest, CreatorsAndOpenersShareTheBlocks) {
  auto main = std::make_unique<TyaMapperHandler>(true);
  TyaMapperHandler second(true);
  main->SetMainInstance(0x80000001u);
  main->SetData(-42, false);
  EXPECT_EQ(second.GetMainInstance(), 0x80000001u);
  EXPECT_EQ(second.GetData(), -42);

  auto opener = std::make_unique<TyaMapperHandler>(false);
  EXPECT_EQ(opener->GetMainInstance(), 0x80000001u);
  opener->SetData(7, true); // no window listens at that endpoint: the notice is dropped
  EXPECT_EQ(main->GetData(), 7);

  // An ending program clears both words for everybody.
  opener.reset();
  EXPECT_EQ(main->GetMainInstance(), 0u);
  EXPECT_EQ(main->GetData(), 0);

  // The first creator to end removes the names; a program started later finds no blocks.
  main.reset();
  EXPECT_FALSE(AnyBlockLeft());
  // This creator still has its mapping, but the names are gone, so its 9 can't reach a handler
  // opened afterwards.
  second.SetMainInstance(9);
  EXPECT_EQ(TyaMapperHandler(false).GetMainInstance(), 0u);
}

TEST_F(MapperTest, BlocksBelongToTheUserAlone) {
  TyaMapperHandler main(true);
  for (const char *name : {"yMainMapSign", "yPlugInMapSign"}) {
    struct stat info {};
    ASSERT_EQ(stat(ShmFile(name).toLocal8Bit().constData(), &info), 0) << name;
    EXPECT_EQ(info.st_size, 1024);
    EXPECT_EQ(info.st_uid, getuid());
    EXPECT_EQ(info.st_mode & 0777, 0600u) << name;
  }
  main.SetMainInstance(5);
  {
    // The block names also depend on the installation, so a program from another folder does not
    // see the 5.
    TestHome otherInstallation;
    EXPECT_EQ(TyaMapperHandler(false).GetMainInstance(), 0u);
  }
  EXPECT_TRUE(TyaMapperHandler::BlockName(QStringLiteral("yMainMapSign"), 1000)
                  .startsWith(QStringLiteral("/yMainMapSign-1000-")));
  EXPECT_NE(TyaMapperHandler::BlockName(QStringLiteral("yMainMapSign"), 1000),
            TyaMapperHandler::BlockName(QStringLiteral("yMainMapSign"), 1001));
}

TEST_F(MapperTest, SetDataNotifiesTheStoredWindowAndWaitsUntilHandled) {
  QTemporaryDir runtime;
  // Set before Listen, so that the window and the sender use the same private folder.
  qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
  TyaMessageWindow window;
  std::atomic<quint32> received{0};
  window.SetOnMessage([&](TyaMessageWindow *, quint32 AMessage) { received = AMessage; });
  ASSERT_TRUE(window.Listen());
  TyaMapperHandler main(true);
  main.SetMainInstance(window.Handle());

  TyaMapperHandler other(false);
  std::atomic<bool> returned{false};
  quint32 seenOnReturn = 0;
  // SetData blocks until the window has handled the message, so it runs in a thread of its own
  // while this one waits. The plain variable seenOnReturn is read after join, which makes its
  // value visible here.
  std::thread sender([&] {
    other.SetData(3, true);
    seenOnReturn = received;
    returned = true;
  });
  EXPECT_TRUE(WaitUntil([&] { return returned.load(); }));
  sender.join();
  EXPECT_EQ(main.GetData(), 3);
  EXPECT_EQ(seenOnReturn, RegisterWindowMessage(QStringLiteral("yMessageSign")));
  qunsetenv("XDG_RUNTIME_DIR");
}
