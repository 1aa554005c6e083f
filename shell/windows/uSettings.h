// The settings dialog: popup colour, poll interval, starting with the desktop session, and the
// filters that keep tweets from popping up.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include <QDialog>

#include "settings_file.h"
#include "uUtils.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace quillory::shell {

// Where the settings live; tests point these into a temporary directory.
struct TSettingsLocations {
  std::filesystem::path IniFile;         // settingsFilePath(Executable)
  std::filesystem::path AutostartEntry;  // $XDG_CONFIG_HOME/autostart/<program>.desktop
  std::string Executable;                // the executable's full path, as the entry runs it

  static TSettingsLocations ForThisProgram();
};

class TfrmSettings : public QDialog {
  Q_OBJECT

 public:
  static constexpr TColor kDefaultColor = 16764831;  // 0x00FFCF9F, the "Default" button's
  static constexpr int kDesignInterval = 30000;      // ms when no interval is selected

  // Loads the settings file and looks at the autostart entry.
  explicit TfrmSettings(TSettingsLocations ALocations, QWidget* AParent = nullptr);

  // What the dialog would start with, without building it: the settings file's values, a
  // position the list does not have as none (-1).
  static StoredSettings Load(const TSettingsLocations& ALocations);
  // The write at program end of AValues; a failure goes to AOnError, else to a message box.
  static void WriteAtQuit(const TSettingsLocations& ALocations, const StoredSettings& AValues,
                          const std::function<void(const QString&)>& AOnError);

  // The tweet popup's background colour (0x00BBGGRR).
  TColor PopupColor() const { return FColor; }
  void SetPopupColor(TColor AColor);
  // Position selected in cbCheckTweets, -1 for none.
  int CheckTweetsPosition() const;
  // Poll interval in ms for the selected position.
  int PollInterval() const { return PollIntervalFor(CheckTweetsPosition()); }
  static int PollIntervalFor(int APosition);

  // How new tweets are shown, as chosen in cbShowTweetsAs.
  TTweetsAs TweetsAs() const;
  void SetTweetsAs(TTweetsAs AValue);

  // The filters as the dialog shows them (one word, phrase or person per line; blank lines
  // dropped).
  TFilterSettings Filters() const;
  void SetFilters(const TFilterSettings& AFilters);

  // The colour, position and filters as the dialog shows them.
  StoredSettings Values() const;
  // Writes the settings file now; throws std::runtime_error when it cannot.
  void SaveSettings() const;
  // The write at program end, called by the tray program once its poll has stopped (not from
  // the destructor, which runs after what the dialog may reach is gone); a failure goes to
  // OnError.
  void SaveAtQuit();

  const TSettingsLocations& Locations() const { return FLocations; }

  // Shows a failure to the user; a message box unless set.
  std::function<void(const QString&)> OnError;

  // Handlers, public so that the program's menus and tests can drive them.
  void plColorClick();
  void btnChooseClick();
  void btnDefaultColorClick();
  void chStartOnSystemLoadingClick();
  void btnOKClick();
  // A filter's text was edited: applied once the typing pauses, or when the dialog hides.
  void FiltersEdited();
  // The filters as shown take effect (FiltersChanged) and are written to the settings file at
  // once, unless they are what was last applied; a failed write goes to OnError.
  void ApplyFilters();

 signals:
  void PopupColorChanged(quint32 AColor);
  void TweetsAsChanged();
  void FiltersChanged();

 protected:
  void showEvent(QShowEvent* AEvent) override;
  void hideEvent(QHideEvent* AEvent) override;
  bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

 private:
  void FormCreate();

  TSettingsLocations FLocations;
  TColor FColor = 0;
  // The filters last applied (loaded, or written since).
  TFilterSettings FAppliedFilters;

  QGroupBox* gbTweetColor;
  QFrame* plColor;
  QPushButton* btnDefaultColor;
  QPushButton* btnChoose;
  QCheckBox* chStartOnSystemLoading;
  QLabel* lblCheckEvery;
  QComboBox* cbCheckTweets;
  QLabel* lblShowTweetsAs;
  QComboBox* cbShowTweetsAs;
  QGroupBox* gbFilters;
  QLabel* lblMutedWords;
  QPlainTextEdit* meMutedWords;
  QLabel* lblMutedPeople;
  QPlainTextEdit* meMutedPeople;
  QCheckBox* chHideRepeats;
  QCheckBox* chHideRepliesToStrangers;
  // Waits for a pause in the typing of a filter list; single-shot.
  QTimer* tmrFiltersEdited;
  QPushButton* btnOK;
};

}  // namespace quillory::shell
