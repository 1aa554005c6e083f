// The settings dialog, its file and the autostart entry.
#include <unistd.h>
#include <fstream>
#include <memory>
#include <sstream>

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "autostart.h"
#include "settings_file.h"
#include "support/shell_test_support.h"
#include "uSettings.h"

using namespace quillory::shell;

using namespace quillory;

namespace {

// Reads the whole file byte for byte, so line endings compare exactly. A missing file gives an
// empty string, because nothing can be copied from a buffer that never opened.
std::string ReadFile(const std::filesystem::path& APath) {
  std::ifstream in(APath, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Makes the parent directories first, so a test can place a file anywhere under its temporary
// directory. The unnamed stream is closed, and so flushed, at the end of the statement, before the
// code under test reads it.
void WriteFile(const std::filesystem::path& APath, const std::string& AContent) {
  std::filesystem::create_directories(APath.parent_path());
  std::ofstream(APath, std::ios::binary) << AContent;
}

// Each test gets a fresh temporary directory for the program's paths, so no test sees another's
// settings file or autostart entry.
class SettingsDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FDir.isValid());
    const std::filesystem::path root = FDir.path().toStdString();
    // The directory name holds a space, so the autostart entry must quote the program's path, as
    // the check of the written Exec line expects.
    FLocations.Executable = (root / "opt dir" / "larkspur").string();
    FLocations.IniFile = FLocations.Executable + ".ini";
    FLocations.AutostartEntry = root / "config" / "autostart" / "larkspur.desktop";
    // Only the program's directory is made. The program file, the settings file and the autostart
    // directory do not exist until a test creates them, which is how the first-start test finds no
    // file.
    std::filesystem::create_directories(root / "opt dir");
  }

  // The dialog as the program ends it: the settings are written as it quits, then it goes.
  struct EndOfProgram {
    // SaveAtQuit writes the settings, and deleting the dialog afterwards writes nothing, so every
    // dialog from Open writes the file when its pointer goes.
    void operator()(TfrmSettings* ADialog) const {
      ADialog->SaveAtQuit();
      delete ADialog;
    }
  };
  std::unique_ptr<TfrmSettings, EndOfProgram> Open() {
    std::unique_ptr<TfrmSettings, EndOfProgram> dialog(new TfrmSettings(FLocations));
    // Errors are collected rather than shown, so tests can count how many were reported and read
    // their text.
    dialog->OnError = [this](const QString& AMessage) { FErrors << AMessage; };
    return dialog;
  }

  // Creates the dialog over the given file content, lets ADo act on it, destroys it as the
  // program's end does and returns what was written.
  template <typename F>
  std::string RoundTrip(const std::string& AContent, F ADo) {
    // Even empty content creates an empty file, so the dialog always starts from a file that
    // exists. The inner block ends the dialog, and with it the write, before the file is read
    // back.
    WriteFile(FLocations.IniFile, AContent);
    {
      auto dialog = Open();
      ADo(*dialog);
    }
    return ReadFile(FLocations.IniFile);
  }

  // Declared first, so it is built before the other members and removed after them. Dialogs live
  // inside the test body and are gone before it is removed.
  QTemporaryDir FDir;
  TSettingsLocations FLocations;
  QStringList FErrors;
};

TEST_F(SettingsDialog, FirstStartWithoutFileWritesDefaultsInOrder) {
  {
    auto dialog = Open();
    // 145687 is 0x23917, the value written below as $23917. Position 1 is the second list item,
    // polling every 30000 ms.
    EXPECT_EQ(dialog->PopupColor(), 145687u);
    EXPECT_EQ(dialog->CheckTweetsPosition(), 1);
    EXPECT_EQ(dialog->findChild<QComboBox*>("cbCheckTweets")->currentText(), "30 seconds");
    EXPECT_EQ(dialog->PollInterval(), 30000);
    EXPECT_EQ(dialog->findChild<QFrame*>("plColor")->palette().color(QPalette::Window),
              ToQColor(145687));
    EXPECT_FALSE(dialog->findChild<QCheckBox*>("chStartOnSystemLoading")->isChecked());
    EXPECT_FALSE(std::filesystem::exists(FLocations.IniFile));  // written only at the end
  }
  // The defaults go in with TweetWind before CheckTweets. The directory count that follows is one
  // because the program's directory holds only this file; the program file itself is never
  // created.
  EXPECT_EQ(ReadFile(FLocations.IniFile), "[General]\nTweetWind=$23917\nCheckTweets=1\n");
  EXPECT_TRUE(FErrors.isEmpty());
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(FLocations.IniFile.parent_path()),
                          std::filesystem::directory_iterator()),
            1);
}

// "Show new tweets as": a file without the key reads as automatic and stays without it; a choice
// is written after the design's two keys and read back.
TEST_F(SettingsDialog, HowNewTweetsAreShownIsKeptInTheFile) {
  // Each case gives the file as found, the value it reads as, the value then chosen and the whole
  // file written. Keys already present keep their place, and the missing keys follow in the order
  // TweetWind, CheckTweets, so the first case writes CheckTweets before TweetWind. Choosing
  // automatic over a file without the key adds no ShowTweetsAs. An unknown value such as sideways
  // reads as automatic and is overwritten in place.
  const struct {
    const char* file;
    quillory::shell::TTweetsAs read;
    quillory::shell::TTweetsAs chosen;
    const char* written;
  } cases[] = {
      {"[General]\nCheckTweets=1\n", quillory::shell::TTweetsAs::Automatic,
       quillory::shell::TTweetsAs::Automatic, "[General]\nCheckTweets=1\nTweetWind=$23917\n"},
      {"[General]\nShowTweetsAs=sideways\n", quillory::shell::TTweetsAs::Automatic,
       quillory::shell::TTweetsAs::Cards,
       "[General]\nShowTweetsAs=cards\nTweetWind=$23917\nCheckTweets=1\n"},
      {"[General]\nShowTweetsAs=cards\n", quillory::shell::TTweetsAs::Cards,
       quillory::shell::TTweetsAs::Automatic,
       "[General]\nShowTweetsAs=automatic\nTweetWind=$23917\nCheckTweets=1\n"},
      {"[General]\nShowTweetsAs=notifications\n", quillory::shell::TTweetsAs::Notifications,
       quillory::shell::TTweetsAs::Notifications,
       "[General]\nShowTweetsAs=notifications\nTweetWind=$23917\nCheckTweets=1\n"},
  };
  for (const auto& c : cases) {
    // Tags every failure in the loop with the file content it started from.
    SCOPED_TRACE(c.file);
    const std::string out = RoundTrip(c.file, [&](TfrmSettings& ADialog) {
      EXPECT_EQ(ADialog.TweetsAs(), c.read);
      auto* box = ADialog.findChild<QComboBox*>("cbShowTweetsAs");
      // An ASSERT inside the lambda only leaves the lambda; the dialog is still ended and its
      // output compared.
      ASSERT_NE(box, nullptr);
      EXPECT_FALSE(box->accessibleName().isEmpty());
      ADialog.SetTweetsAs(c.chosen);
    });
    EXPECT_EQ(out, c.written);
  }
}

// Destruction comes after the tray program's parts are gone; the write happens before, at quit.
TEST_F(SettingsDialog, DestroyingTheDialogWritesNothing) {
  { TfrmSettings(FLocations).SetPopupColor(255); }
  // The dialog is built directly rather than through Open, so SaveAtQuit never runs, and its
  // destructor alone is shown to leave no file.
  EXPECT_FALSE(std::filesystem::exists(FLocations.IniFile));
}

TEST_F(SettingsDialog, ColourIsWrittenAsUppercaseHexWithAtLeastFourDigits) {
  struct Case {
    TColor Colour;
    const char* Line;
  } cases[] = {{255, "TweetWind=$00FF"},
               {0, "TweetWind=$0000"},
               {0x1000, "TweetWind=$1000"},
               {0xFFCF9F, "TweetWind=$FFCF9F"},
               {0x123ABC, "TweetWind=$123ABC"}};
  for (const Case& c : cases) {
    // Starting from an empty file, each colour is written as $ and uppercase hex, padded with
    // zeros to four digits and never cut: 255 gives $00FF, while 0xFFCF9F keeps its six digits.
    const std::string out =
        RoundTrip("", [&](TfrmSettings& ADialog) { ADialog.SetPopupColor(c.Colour); });
    // Streaming the colour into the failure message names the case that broke.
    EXPECT_EQ(out, std::string("[General]\n") + c.Line + "\nCheckTweets=1\n") << c.Colour;
  }
}

TEST_F(SettingsDialog, DefaultButtonSetsTheDefaultColour) {
  const std::string out = RoundTrip("", [](TfrmSettings& ADialog) {
    QSignalSpy spy(&ADialog, &TfrmSettings::PopupColorChanged);
    QTest::mouseClick(ADialog.findChild<QPushButton*>("btnDefaultColor"), Qt::LeftButton);
    EXPECT_EQ(ADialog.PopupColor(), 0xFFCF9Fu);
    // The colour's low byte is red, so 0xFFCF9F shows in the panel as red 0x9F, green 0xCF, blue
    // 0xFF.
    EXPECT_EQ(ADialog.findChild<QFrame*>("plColor")->palette().color(QPalette::Window),
              QColor(0x9F, 0xCF, 0xFF));
    // The button emits exactly one change, whose first argument is the new colour.
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toUInt(), 0xFFCF9Fu);
  });
  EXPECT_EQ(out, "[General]\nTweetWind=$FFCF9F\nCheckTweets=1\n");
}

TEST_F(SettingsDialog, StoredValuesAreReadInEveryForm) {
  // Each case gives the file, the colour, list position and interval read from it, the text the
  // list then shows, and the file written back.
  struct Case {
    const char* File;
    TColor Colour;
    int Position;
    int Interval;
    const char* ComboText;
    const char* Written;
  } cases[] = {
      {"[General]\nTweetWind=16764831\nCheckTweets=0\n", 16764831, 0, 10000, "10 seconds",
       "[General]\nTweetWind=$FFCF9F\nCheckTweets=0\n"},
      {"[General]\nTweetWind=$ffcf9f\nCheckTweets=5\n", 0xFFCF9F, 5, 600000, "10 minites",
       "[General]\nTweetWind=$FFCF9F\nCheckTweets=5\n"},
      {"[general]\ntweetwind = $FF\ncheckTweets = 3\n", 0xFF, 3, 120000, "2 minites",
       "[general]\ntweetwind=$00FF\ncheckTweets=3\n"},
      {"[General]\nTweetWind=blue\nCheckTweets=-1\n", 145687, -1, 30000, "30 sec",
       "[General]\nTweetWind=$23917\nCheckTweets=-1\n"},
      {"[General]\nCheckTweets=7\n", 145687, -1, 30000, "30 sec",
       "[General]\nCheckTweets=-1\nTweetWind=$23917\n"},
      {"[General]\nTweetWind=$\nCheckTweets=two\n", 145687, 1, 30000, "30 seconds",
       "[General]\nTweetWind=$23917\nCheckTweets=1\n"},
      {"[General]\nTweetWind=99999999999\nCheckTweets=2\n", 145687, 2, 60000, "1 minute",
       "[General]\nTweetWind=$23917\nCheckTweets=2\n"},
      {"[Other]\nTweetWind=255\n", 145687, 1, 30000, "30 seconds",
       "[Other]\nTweetWind=255\n\n\n[General]\nTweetWind=$23917\nCheckTweets=1\n"},
  };
  for (const Case& c : cases) {
    const std::string out = RoundTrip(c.File, [&](TfrmSettings& ADialog) {
      EXPECT_EQ(ADialog.PopupColor(), c.Colour) << c.File;
      EXPECT_EQ(ADialog.CheckTweetsPosition(), c.Position) << c.File;
      EXPECT_EQ(ADialog.PollInterval(), c.Interval) << c.File;
      EXPECT_EQ(ADialog.findChild<QComboBox*>("cbCheckTweets")->currentText(), c.ComboText)
          << c.File;
    });
    // A decimal colour, or $ hex in small letters, is written back as $FFCF9F. Section and key
    // names match in any letter case and keep the file's spelling, while the spaces around = go. A
    // colour that is not a number, a bare $, or a value too big for 32 bits falls back to 145687.
    // A position of 7 is read and written as -1 with the default interval, and a non-number gives
    // position 1. A file with only another section keeps it and gets General appended after blank
    // lines.
    EXPECT_EQ(out, c.Written) << c.File;
  }
}

TEST_F(SettingsDialog, IntervalFollowsTheSelectedItem) {
  auto dialog = Open();
  auto* combo = dialog->findChild<QComboBox*>("cbCheckTweets");
  const QStringList items{"10 seconds", "30 seconds", "1 minute",
                          "2 minites",  "5 minites",  "10 minites"};
  ASSERT_EQ(combo->count(), items.size());
  // The six intervals in milliseconds match the six items by index. PollIntervalFor gives the
  // 30000 default for an index outside 0 to 5, as the checks for -1 and 6 after the loop show.
  const int intervals[] = {10000, 30000, 60000, 120000, 300000, 600000};
  for (int i = 0; i < combo->count(); ++i) {
    EXPECT_EQ(combo->itemText(i), items[i]);
    combo->setCurrentIndex(i);
    EXPECT_EQ(dialog->PollInterval(), intervals[i]);
  }
  EXPECT_EQ(TfrmSettings::PollIntervalFor(-1), 30000);
  EXPECT_EQ(TfrmSettings::PollIntervalFor(6), 30000);
}

TEST_F(SettingsDialog, ColourPickerCancelChangesNothingAndAcceptApplies) {
  auto dialog = Open();
  dialog->SetPopupColor(0x00112233);
  QSignalSpy spy(dialog.get(), &TfrmSettings::PopupColorChanged);
  // The picker is modal, so the click below does not return until it closes. A zero-delay timer
  // set before the click fires inside the picker's own event loop and answers it there.
  const auto answerPicker = [](bool AAccept) {
    QTimer::singleShot(0, [AAccept] {
      auto* picker = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(picker, nullptr);
      // 0x00112233 shows as red 0x33, green 0x22, blue 0x11, since the low byte is red.
      EXPECT_EQ(picker->currentColor(), QColor(0x33, 0x22, 0x11));  // preselected
      picker->setCurrentColor(QColor(0x0A, 0x0B, 0x0C));
      // The new colour is set in both cases, so the cancel case shows that a rejected choice is
      // dropped rather than applied.
      AAccept ? picker->accept() : picker->reject();
    });
  };
  answerPicker(false);
  QTest::mouseClick(dialog->findChild<QPushButton*>("btnChoose"), Qt::LeftButton);
  EXPECT_EQ(dialog->PopupColor(), 0x00112233u);
  EXPECT_EQ(dialog->findChild<QFrame*>("plColor")->palette().color(QPalette::Window),
            QColor(0x33, 0x22, 0x11));
  // A cancel emits no change signal.
  EXPECT_EQ(spy.count(), 0);

  answerPicker(true);
  // Clicking the colour panel opens the same picker as the button.
  QTest::mouseClick(dialog->findChild<QFrame*>("plColor"), Qt::LeftButton);
  // The accepted colour 0x0A, 0x0B, 0x0C is stored with red in the low byte, as 0x000C0B0A, and
  // signalled once.
  EXPECT_EQ(dialog->PopupColor(), 0x000C0B0Au);
  EXPECT_EQ(dialog->findChild<QFrame*>("plColor")->palette().color(QPalette::Window),
            QColor(0x0A, 0x0B, 0x0C));
  EXPECT_EQ(spy.count(), 1);
}

TEST_F(SettingsDialog, UserEditedFileKeepsEverythingElse) {
  const std::string edited =
      "; my notes\n"
      "[Window]\n"
      "Left=10\n"
      "Top=20\n"
      "\n"
      "[General]\n"
      "# chosen by hand\n"
      "CheckTweets=4\n"
      "Extra=keep me\n"
      "TweetWind=$0000FF\n"
      "Last=1\n"
      "\n"
      "[Zeta]\n"
      "Ünïcode=wert ✓\n"
      "\n"
      "; closing remark\n"
      "# and another\n";
  // Only the two known keys change, in place. List index 2 writes CheckTweets=2, and the colour
  // writes $ABCDEF where $0000FF stood. Comments, other sections, unknown keys and non-ASCII text
  // stay.
  const std::string out = RoundTrip(edited, [](TfrmSettings& ADialog) {
    EXPECT_EQ(ADialog.CheckTweetsPosition(), 4);
    ADialog.SetPopupColor(0xABCDEF);
    ADialog.findChild<QComboBox*>("cbCheckTweets")->setCurrentIndex(2);
  });
  // In the expected text, each of the three section headers is preceded by two blank lines, and a
  // blank line follows the General header. The second round trip below shows this layout stays the
  // same once written.
  EXPECT_EQ(out,
            "; my notes\n"
            "\n\n"
            "[Window]\n"
            "Left=10\n"
            "Top=20\n"
            "\n\n"
            "[General]\n"
            "\n"
            "# chosen by hand\n"
            "CheckTweets=2\n"
            "Extra=keep me\n"
            "TweetWind=$ABCDEF\n"
            "Last=1\n"
            "\n\n"
            "[Zeta]\n"
            "Ünïcode=wert ✓\n"
            "\n"
            "; closing remark\n"
            "# and another\n");
  // A second run changes nothing more.
  EXPECT_EQ(RoundTrip(out, [](TfrmSettings&) {}), out);
}

TEST_F(SettingsDialog, UnreadableFileGivesDefaultsAndIsNotReplaced) {
  // A directory standing where the file goes makes both reading and writing fail.
  std::filesystem::create_directories(FLocations.IniFile);  // a directory where the file goes
  {
    auto dialog = Open();
    EXPECT_EQ(dialog->PopupColor(), 145687u);
    EXPECT_EQ(dialog->CheckTweetsPosition(), 1);
    // An explicit save throws, while the save at the dialog's end reports through OnError. The
    // error count of one below shows the throw was not reported as well.
    EXPECT_THROW(dialog->SaveSettings(), std::runtime_error);
  }
  // The failed write leaves the directory in place.
  EXPECT_TRUE(std::filesystem::is_directory(FLocations.IniFile));
  ASSERT_EQ(FErrors.size(), 1);  // the write at the end reports once
  EXPECT_TRUE(FErrors[0].contains("larkspur.ini")) << FErrors[0].toStdString();
}

TEST_F(SettingsDialog, AutostartBoxReflectsTheEntry) {
  const std::string exe = FLocations.Executable;
  // Each case gives an entry's content and whether the box shows checked. An entry counts only
  // when its group is Desktop Entry and its Exec names exactly this program, quoted or not, with
  // no argument or field code. Hidden=true or X-GNOME-Autostart-enabled=false turns it off, and
  // paths compare with letter case.
  struct Case {
    std::string Entry;
    bool Checked;
  } cases[] = {
      {"[Desktop Entry]\nType=Application\nExec=" + desktopExecValue(exe) + "\n", true},
      {"[Desktop Entry]\nExec=\"" + exe + "\"\n", true},
      {"[Desktop Entry]\nExec=/elsewhere/larkspur\n", false},  // another copy
      {"[Desktop Entry]\nExec=\"" + QString::fromStdString(exe).toUpper().toStdString() + "\"\n",
       false},  // other letter case
      {"[Desktop Entry]\nExec=\"" + exe + "\" --quiet\n", false},
      {"[Desktop Entry]\nExec=\"" + exe + "\" %u\n", false},
      {"[Desktop Entry]\nExec=\"" + exe + "\"\nHidden=true\n", false},
      {"[Desktop Entry]\nExec=\"" + exe + "\"\nX-GNOME-Autostart-enabled=false\n", false},
      {"[Other]\nExec=\"" + exe + "\"\n", false},
  };
  for (const Case& c : cases) {
    WriteFile(FLocations.AutostartEntry, c.Entry);
    // Each iteration makes and ends its own dialog over the entry written just before it.
    auto dialog = Open();
    EXPECT_EQ(dialog->findChild<QCheckBox*>("chStartOnSystemLoading")->isChecked(), c.Checked)
        << c.Entry;
    // Loading never rewrites the entry.
    EXPECT_EQ(ReadFile(FLocations.AutostartEntry), c.Entry);
  }
}

TEST_F(SettingsDialog, CheckingWritesTheEntryAndUncheckingRemovesIt) {
  auto dialog = Open();
  auto* box = dialog->findChild<QCheckBox*>("chStartOnSystemLoading");
  // Checking the box writes the entry at once, not at the dialog's end. The program path holds a
  // space, so Exec is quoted.
  QTest::mouseClick(box, Qt::LeftButton);
  ASSERT_TRUE(box->isChecked());
  const std::string entry = ReadFile(FLocations.AutostartEntry);
  EXPECT_NE(entry.find("[Desktop Entry]\n"), std::string::npos);
  EXPECT_NE(entry.find("\nExec=\"" + FLocations.Executable + "\"\n"), std::string::npos) << entry;
  EXPECT_TRUE(autostartEntryRuns(FLocations.AutostartEntry, FLocations.Executable));
  // A second dialog over the written entry shows it checked. Being a temporary, it is ended, with
  // its save, at the end of this statement.
  EXPECT_TRUE(Open()->findChild<QCheckBox*>("chStartOnSystemLoading")->isChecked());

  QTest::mouseClick(box, Qt::LeftButton);
  EXPECT_FALSE(box->isChecked());
  // Unchecking deletes the entry file.
  EXPECT_FALSE(std::filesystem::exists(FLocations.AutostartEntry));
  EXPECT_TRUE(FErrors.isEmpty());
}

TEST_F(SettingsDialog, AutostartWriteFailureIsReportedAndTheBoxStays) {
  // A regular file named config stands where the autostart directory's parent should be, so the
  // entry cannot be written.
  WriteFile(FLocations.AutostartEntry.parent_path().parent_path(), "not a directory");
  FLocations.AutostartEntry =
      FLocations.AutostartEntry.parent_path().parent_path() / "autostart" / "larkspur.desktop";
  auto dialog = Open();
  auto* box = dialog->findChild<QCheckBox*>("chStartOnSystemLoading");
  QTest::mouseClick(box, Qt::LeftButton);
  // The box keeps the user's choice even though the write failed, and one error is reported.
  EXPECT_TRUE(box->isChecked());
  ASSERT_EQ(FErrors.size(), 1);
  // Unchecking an entry that is not there is silent.
  QTest::mouseClick(box, Qt::LeftButton);
  EXPECT_EQ(FErrors.size(), 1);
}

TEST(AutostartEntry, ExecValuesRoundTripOddPaths) {
  QTemporaryDir dir;
  const std::filesystem::path entry = std::filesystem::path(dir.path().toStdString()) / "a.desktop";
  for (const std::string exe : {"/usr/bin/larkspur", "/opt/my apps/larkspur", "/tmp/100%/lark$pur",
                                "/a/\"q\"/b`c`", "/back\\slash/x", "/tab\there", "/new\nline"}) {
    writeAutostartEntry(entry, exe, "Quillory");
    EXPECT_TRUE(autostartEntryRuns(entry, exe)) << exe << "\n" << ReadFile(entry);
    EXPECT_FALSE(autostartEntryRuns(entry, exe + "x")) << exe;
  }
  EXPECT_EQ(desktopExecValue("/usr/bin/larkspur"), "/usr/bin/larkspur");
  // Quotes are added here because of the space. Inside quotes, $ gets a backslash, and that
  // backslash is itself escaped, giving two backslashes in the file.
  EXPECT_EQ(desktopExecValue("/a b/c$"), "\"/a b/c\\\\$\"");
  // A % is doubled even without quotes, since a single % would start a field code.
  EXPECT_EQ(desktopExecValue("/50%"), "/50%%");
}

TEST(AutostartEntry, PathFollowsXdgConfigHome) {
  const QByteArray savedXdg = qgetenv("XDG_CONFIG_HOME"), savedHome = qgetenv("HOME");
  qputenv("XDG_CONFIG_HOME", "/cfg");
  // An absolute XDG_CONFIG_HOME is used as given.
  EXPECT_EQ(autostartEntryPath("larkspur"), "/cfg/autostart/larkspur.desktop");
  // A relative value is ignored, and the path falls back to HOME/.config, the same as when the
  // variable is unset.
  qputenv("XDG_CONFIG_HOME", "relative");
  qputenv("HOME", "/home/u");
  EXPECT_EQ(autostartEntryPath("larkspur"), "/home/u/.config/autostart/larkspur.desktop");
  qunsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(autostartEntryPath("larkspur"), "/home/u/.config/autostart/larkspur.desktop");
  // Restores the variables so later tests see the environment they started with.
  savedXdg.isNull() ? qunsetenv("XDG_CONFIG_HOME") : qputenv("XDG_CONFIG_HOME", savedXdg);
  qputenv("HOME", savedHome);
}

// Any word or name survives the file: separators, escapes, "=", comment signs, other scripts.
TEST(SettingsFile, ListsRoundTripAnyText) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"Bahn"},
      {"Die Bahn", "東京", "Straße"},
      {"a,b", "c;d", "e=f", "back\\slash", "trailing\\", "\\,", "; not a comment", "# nor this"},
      {"[Section]", "key=value", "\"quoted\"", "  padded  "},
  };
  for (const auto& items : cases) {
    const std::string encoded = encodeIniList(items);
    SCOPED_TRACE(encoded);
    // The encoded list must fit on one line of the file.
    EXPECT_EQ(encoded.find('\n'), std::string::npos);
    std::vector<std::string> expected;
    // The expected list is the input with spaces trimmed at both ends of each item, since decoding
    // drops them: "  padded  " comes back as "padded".
    for (const std::string& item : items) {
      const auto first = item.find_first_not_of(' ');
      expected.push_back(item.substr(first, item.find_last_not_of(' ') - first + 1));
    }
    EXPECT_EQ(decodeIniList(encoded), expected);

    // And through the file, beside the other settings.
    QTemporaryDir dir;
    const std::filesystem::path file = std::filesystem::path(dir.path().toStdString()) / "x.ini";
    StoredSettings stored;
    stored.Filters.MutedWords = items;
    stored.Filters.MutedPeople = {"@alice", "bob"};
    stored.Filters.HideRepliesToStrangers = true;
    // The words are written beside the people list and a flag, so separators in the words cannot
    // disturb the keys that follow.
    writeSettingsFile(file, stored);
    const StoredSettings read = readSettingsFile(file);
    EXPECT_EQ(read.Filters.MutedWords, expected);
    EXPECT_EQ(read.Filters.MutedPeople, stored.Filters.MutedPeople);
    // HideRepeats was never set and must read back as its default, false.
    EXPECT_FALSE(read.Filters.HideRepeats);
    EXPECT_TRUE(read.Filters.HideRepliesToStrangers);
  }
}

// A value that is damaged reads as the default, never as a failure.
TEST(SettingsFile, DamagedFilterValuesGiveTheDefaults) {
  const struct {
    const char* file;
    // The fields of TFilterSettings are muted words, muted people, HideRepeats and
    // HideRepliesToStrangers, in that order.
    TFilterSettings read;
  } cases[] = {
      {"[Filters]\nHideRepeats=1\nHideRepliesToStrangers=0\n", {{}, {}, true, false}},
      {"[Filters]\nHideRepeats=yes\nHideRepliesToStrangers=2\n", {}},
      {"[Filters]\nHideRepeats=\nMutedWords=\nMutedPeople=,,\n", {}},
      {"[Filters]\nMutedWords=a\\\nMutedPeople=\\\\\\\n", {{"a\\"}, {"\\\\"}, false, false}},
      {"[Filters]\nMutedWords=\xFF\xFE,ok\n", {{"\xFF\xFE", "ok"}, {}, false, false}},
      {"[Filters\nMutedWords=x\n", {}},
  };
  QTemporaryDir dir;
  const std::filesystem::path file = std::filesystem::path(dir.path().toStdString()) / "x.ini";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    WriteFile(file, c.file);
    EXPECT_EQ(readSettingsFile(file).Filters, c.read);
  }
}

TEST(SettingsFile, FiltersAreWrittenAloneKeepingEverythingElse) {
  QTemporaryDir dir;
  const std::filesystem::path file = std::filesystem::path(dir.path().toStdString()) / "x.ini";
  WriteFile(file, "; mine\n[General]\nTweetWind=$FF\nOwn=1\n\n[Filters]\nHideRepeats=1\n");
  // Only the Filters section changes. The comment and the General keys stay, HideRepeats=1 becomes
  // false, and the comma in a,b is written escaped as a\,b.
  writeFilterSettings(file, {{"Bahn", "a,b"}, {"alice"}, false, true});
  const std::string written = ReadFile(file);
  for (const char* kept : {"; mine\n", "TweetWind=$FF\n", "Own=1\n", "MutedWords=Bahn,a\\,b\n"}) {
    EXPECT_NE(written.find(kept), std::string::npos) << kept << " in " << written;
  }
  const StoredSettings read = readSettingsFile(file);
  // $FF is read as 0xFF, untouched by the filter write.
  EXPECT_EQ(read.TweetWind, 0xFFu);
  EXPECT_EQ(read.Filters, (TFilterSettings{{"Bahn", "a,b"}, {"alice"}, false, true}));
}

TEST(SettingsFile, IntegersAsIniFilesHoldThem) {
  struct Case {
    const char* Text;
    std::optional<std::int32_t> Value;
  } cases[] = {{"145687", 145687},
               {"$23917", 0x23917},
               {"0x23917", 0x23917},
               {" 12 ", 12},
               {"-1", -1},
               {"+7", 7},
               {"$FFFFFFFF", -1},
               {"2147483647", 2147483647},
               {"-2147483648", INT32_MIN},
               {"2147483648", std::nullopt},
               {"$100000000", std::nullopt},
               {"", std::nullopt},
               {"$", std::nullopt},
               {"12a", std::nullopt},
               {"1 2", std::nullopt},
               {"--1", std::nullopt},
               {"x", std::nullopt}};
  // Decimal, $ or 0x hex, surrounding spaces and one sign are accepted. Hex up to 32 bits is taken
  // as the signed bit pattern, so $FFFFFFFF is -1. A decimal beyond the int32 range or a 33-bit
  // hex gives no value, as do empty text, a bare $, trailing letters, an inner space and a doubled
  // sign.
  for (const Case& c : cases) EXPECT_EQ(parseIniInteger(c.Text), c.Value) << c.Text;
}

TEST(SettingsFile, KeepsPermissionsAndSymlinks) {
  QTemporaryDir dir;
  const std::filesystem::path root = dir.path().toStdString();
  const auto real = root / "real.ini", link = root / "link.ini";
  WriteFile(real, "[General]\nTweetWind=1\n");
  // Only owner read and write are set, so a rewrite that lost the mode would show in the check
  // below.
  std::filesystem::permissions(
      real, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  std::filesystem::create_symlink(real, link);
  // Writing through the link must update the file it points to and leave the link a link.
  writeSettingsFile(link, StoredSettings{0xFF, 3});
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(ReadFile(real), "[General]\nTweetWind=$00FF\nCheckTweets=3\n");
  EXPECT_EQ(std::filesystem::status(real).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root),
                          std::filesystem::directory_iterator()),
            2);  // no temporary file left
}

TEST(SettingsFile, LivesInTheUsersConfigUnlessAPortableCopyHasItsOwn) {
  QTemporaryDir dir;
  const std::filesystem::path root = dir.path().toStdString();
  const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
  // The per-user location comes from XDG_CONFIG_HOME, pointed into the temporary directory.
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path() + "/config"));
  const auto perUser = root / "config" / "quillory" / "larkspur.ini";

  // Installed: nothing beside the program; the file and its directory are made at the end.
  const auto installed = root / "usr" / "bin" / "larkspur";
  std::filesystem::create_directories(installed.parent_path());
  // With no settings file beside the program, the path is XDG_CONFIG_HOME/quillory/larkspur.ini,
  // named after the program file.
  EXPECT_EQ(settingsFilePath(installed), perUser);
  // The quillory directory does not exist yet; the write creates it.
  writeSettingsFile(settingsFilePath(installed), StoredSettings{});
  EXPECT_EQ(ReadFile(perUser), "[General]\nTweetWind=$23917\nCheckTweets=1\n");
  EXPECT_FALSE(std::filesystem::exists(installed.string() + ".ini"));

  // A portable copy keeps the file it carries.
  const auto portable = root / "stick" / "larkspur";
  WriteFile(portable.string() + ".ini", "[General]\nCheckTweets=4\n");
  // A file beside the program is chosen over the per-user one.
  EXPECT_EQ(settingsFilePath(portable), portable.string() + ".ini");

  // One beside the program that cannot be replaced is left alone; root may write anyway.
  if (::geteuid() != 0) {
    const auto locked = root / "locked" / "larkspur";
    WriteFile(locked.string() + ".ini", "[General]\nCheckTweets=4\n");
    // The directory becomes read-and-enter only, so the file in it cannot be replaced. Root passes
    // permission checks, which is why this part is skipped for root.
    std::filesystem::permissions(locked.parent_path(), std::filesystem::perms::owner_read |
                                                           std::filesystem::perms::owner_exec);
    EXPECT_EQ(settingsFilePath(locked), perUser);
    // Write permission is restored so the temporary directory can be removed.
    std::filesystem::permissions(locked.parent_path(), std::filesystem::perms::owner_all);
  }
  qputenv("XDG_CONFIG_HOME", oldConfig);
}

// The filters as the file holds them; a change takes effect and is written at once, a list once
// its typing pauses or the dialog hides; what was loaded is not written back.
TEST_F(SettingsDialog, FiltersAreShownAppliedAndWrittenAtOnce) {
  WriteFile(FLocations.IniFile,
            "[General]\nCheckTweets=3\n\n[Filters]\nMutedWords=Bahn,a\\,b\nMutedPeople=@alice\n"
            "HideRepeats=1\n");
  auto dialog = Open();
  QSignalSpy changed(dialog.get(), &TfrmSettings::FiltersChanged);
  auto* words = dialog->findChild<QPlainTextEdit*>("meMutedWords");
  auto* people = dialog->findChild<QPlainTextEdit*>("meMutedPeople");
  auto* repeats = dialog->findChild<QCheckBox*>("chHideRepeats");
  auto* strangers = dialog->findChild<QCheckBox*>("chHideRepliesToStrangers");
  ASSERT_TRUE(words && people && repeats && strangers);
  for (QWidget* control : std::initializer_list<QWidget*>{words, people, repeats, strangers}) {
    SCOPED_TRACE(control->objectName().toStdString());
    EXPECT_FALSE(control->accessibleName().isEmpty());
  }
  for (const char* label : {"lblMutedWords", "lblMutedPeople"}) {
    auto* found = dialog->findChild<QLabel*>(label);
    ASSERT_NE(found, nullptr) << label;
    EXPECT_NE(found->buddy(), nullptr) << label;
  }
  // Loaded lists show one item per line, with the escaped comma of a\,b shown as a plain comma.
  EXPECT_EQ(words->toPlainText(), "Bahn\na,b");
  EXPECT_EQ(people->toPlainText(), "@alice");
  EXPECT_TRUE(repeats->isChecked());
  EXPECT_FALSE(strangers->isChecked());
  EXPECT_EQ(dialog->Filters(), (TFilterSettings{{"Bahn", "a,b"}, {"@alice"}, true, false}));
  // Loading emits no change.
  EXPECT_EQ(changed.count(), 0);

  // A click applies at once.
  strangers->click();
  // A click emits at once, and the change is already in the file.
  EXPECT_EQ(changed.count(), 1);
  EXPECT_TRUE(readSettingsFile(FLocations.IniFile).Filters.HideRepliesToStrangers);
  // Typed lines: applied once the typing pauses, or when the dialog hides.
  dialog->show();
  // The dialog was shown first so that OK, which hides it, counts as hiding. Typing alone emits
  // nothing yet.
  words->setPlainText("Bahn\n\n  東京  \nx=y");
  EXPECT_EQ(changed.count(), 1);
  // Hiding applies the typed words at once: the blank line is dropped and the spaces around 東京 are
  // trimmed.
  dialog->btnOKClick();
  EXPECT_EQ(changed.count(), 2);
  EXPECT_EQ(readSettingsFile(FLocations.IniFile).Filters.MutedWords,
            (std::vector<std::string>{"Bahn", "東京", "x=y"}));
  people->setPlainText("bob");
  // Waits up to ten seconds for the pause after typing to apply the people list.
  ASSERT_TRUE(QTest::qWaitFor([&] { return changed.count() == 3; }, 10000));
  EXPECT_EQ(readSettingsFile(FLocations.IniFile).Filters.MutedPeople,
            std::vector<std::string>{"bob"});
  // Nothing else of the file changed before the end.
  EXPECT_EQ(readSettingsFile(FLocations.IniFile).CheckTweets, 3);
  // TweetWind is absent because the filter writes touch only their own section. The dialog's end
  // writes the rest after these checks.
  EXPECT_EQ(ReadFile(FLocations.IniFile).find("TweetWind"), std::string::npos);
  EXPECT_TRUE(FErrors.isEmpty());
}

// A write that fails is told; the filters still take effect.
TEST_F(SettingsDialog, AFilterWriteThatFailsIsReported) {
  auto dialog = Open();
  QSignalSpy changed(dialog.get(), &TfrmSettings::FiltersChanged);
  // The directory is made after the dialog has loaded, so only the write fails.
  std::filesystem::create_directories(FLocations.IniFile);  // a directory where the file goes
  dialog->findChild<QCheckBox*>("chHideRepeats")->click();
  // The filters still change, and the failed write is reported once.
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(FErrors.size(), 1);
  // Removing the directory lets the write at the dialog's end succeed.
  std::filesystem::remove(FLocations.IniFile);
}

TEST_F(SettingsDialog, Screenshot) {
  auto dialog = Open();
  dialog->show();
  // Waits until the window is on screen, so the capture shows the drawn window.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
  quillory::test::saveScreenshot(*dialog, "settings_dialog.png");
  // The design's size with one more row, for how new tweets are shown, and the filters below.
  EXPECT_EQ(dialog->size(), QSize(289, 407));
  QTest::mouseClick(dialog->findChild<QPushButton*>("btnOK"), Qt::LeftButton);
  EXPECT_FALSE(dialog->isVisible());
}

}  // namespace
