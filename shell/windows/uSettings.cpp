/*
 * Implements the settings dialog, whose widgets sit at fixed pixel positions. The constructor
 * builds them and then FormCreate fills them from the settings file and the autostart entry.
 * Colour changes pass through SetPopupColor, which signals only when the colour differs. Edits to
 * the filter lists restart a single-shot timer. ApplyFilters is reached from that timer, from the
 * checkboxes, from hiding the dialog and from SetFilters; it compares the filters shown with the
 * ones last applied and, only when they differ, emits FiltersChanged and writes them. The whole
 * file is written by SaveSettings, or at quit through WriteAtQuit; write failures go to OnError or
 * to a message box.
 */
#include "uSettings.h"

#include <array>
#include <exception>

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include "autostart.h"
#include "plain_text.h"
#include "translate.h"

namespace quillory::shell {
namespace {

// Poll intervals in ms, indexed by cbCheckTweets position and in the same order as its six items
// (10 s up to 10 min). Load and PollIntervalFor use its size as the range of valid positions.
constexpr std::array<int, 6> kIntervals{10000, 30000, 60000, 120000, 300000, 600000};

// How long the typing in a filter list rests before the list is applied and written.
constexpr int kFiltersEditedPause = 800;

// Splits on '\n', trims each line and drops blank ones, so "  spam \n\n eggs" gives {"spam",
// "eggs"}. Because of this, edits that only add whitespace compare equal to the applied filters.
std::vector<std::string> Lines(const QPlainTextEdit& AEdit) {
  std::vector<std::string> lines;
  for (const QString& line : AEdit.toPlainText().split(QLatin1Char('\n'))) {
    if (const QString trimmed = line.trimmed(); !trimmed.isEmpty())
      lines.push_back(trimmed.toStdString());
  }
  return lines;
}

// An empty list gives empty text, so the edit shows its placeholder.
void SetLines(QPlainTextEdit& AEdit, const std::vector<std::string>& ALines) {
  QStringList lines;
  for (const std::string& line : ALines) lines << QString::fromStdString(line);
  AEdit.setPlainText(lines.join(QLatin1Char('\n')));
}

// The callback, when set, takes the place of the message box; the box has no parent window.
void ReportError(const std::function<void(const QString&)>& AOnError, const QString& AMessage) {
  if (AOnError) {
    AOnError(AMessage);
    return;
  }
  shell::ShowPlainError(nullptr, QStringLiteral("Quillory"), AMessage);
}

}  // namespace

// Every path comes from the running executable. The ini file is derived from its full path, and
// the autostart entry is named from its file name only.
TSettingsLocations TSettingsLocations::ForThisProgram() {
  const QString exe = QCoreApplication::applicationFilePath();
  TSettingsLocations locations;
  locations.Executable = exe.toStdString();
  locations.IniFile = settingsFilePath(locations.Executable);
  locations.AutostartEntry = autostartEntryPath(QFileInfo(exe).fileName().toStdString());
  return locations;
}

TfrmSettings::TfrmSettings(TSettingsLocations ALocations, QWidget* AParent)
    : QDialog(AParent), FLocations(std::move(ALocations)) {
  setObjectName(QStringLiteral("frmSettings"));
  setWindowTitle(QTr("Settings"));
  setFont(DesignFont(QStringLiteral("Tahoma"), 11));
  // The design's 289 x 183, with one more row for how new tweets are shown and the filters below.
  setFixedSize(289, 407);
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);

  gbTweetColor = new QGroupBox(QTr("Color of Tweet Window"), this);
  gbTweetColor->setObjectName(QStringLiteral("gbTweetColor"));
  gbTweetColor->setGeometry(3, 3, 283, 70);

  plColor = new QFrame(gbTweetColor);
  plColor->setObjectName(QStringLiteral("plColor"));
  plColor->setGeometry(16, 18, 57, 41);
  plColor->setFrameStyle(QFrame::Panel | QFrame::Raised);
  plColor->setAutoFillBackground(true);
  plColor->setCursor(Qt::PointingHandCursor);
  // A QFrame has no click signal; eventFilter turns a left-button release inside it into
  // plColorClick.
  plColor->installEventFilter(this);
  plColor->setAccessibleName(QTr("Color of Tweet Window"));

  btnDefaultColor = new QPushButton(QTr("Default"), gbTweetColor);
  btnDefaultColor->setObjectName(QStringLiteral("btnDefaultColor"));
  btnDefaultColor->setGeometry(79, 18, 75, 20);
  connect(btnDefaultColor, &QPushButton::clicked, this, &TfrmSettings::btnDefaultColorClick);

  btnChoose = new QPushButton(QTr("Choose"), gbTweetColor);
  btnChoose->setObjectName(QStringLiteral("btnChoose"));
  btnChoose->setGeometry(79, 39, 75, 20);
  connect(btnChoose, &QPushButton::clicked, this, &TfrmSettings::btnChooseClick);

  chStartOnSystemLoading = new QCheckBox(QTr("Run on Windows loading"), this);
  chStartOnSystemLoading->setObjectName(QStringLiteral("chStartOnSystemLoading"));
  chStartOnSystemLoading->setGeometry(8, 79, 149, 17);
  // Only the user's clicks write the entry, not the state loaded at start.
  connect(chStartOnSystemLoading, &QCheckBox::clicked, this,
          &TfrmSettings::chStartOnSystemLoadingClick);

  lblCheckEvery = new QLabel(QTr("Check new tweets every"), this);
  lblCheckEvery->setObjectName(QStringLiteral("lblCheckEvery"));
  lblCheckEvery->move(8, 110);
  lblCheckEvery->adjustSize();

  cbCheckTweets = new QComboBox(this);
  cbCheckTweets->setObjectName(QStringLiteral("cbCheckTweets"));
  cbCheckTweets->setGeometry(135, 105, 145, 21);
  cbCheckTweets->setEditable(true);
  // Typed text is never added as a new item.
  cbCheckTweets->setInsertPolicy(QComboBox::NoInsert);
  cbCheckTweets->addItems({QTr("10 seconds"), QTr("30 seconds"), QTr("1 minute"), QTr("2 minites"),
                           QTr("5 minites"), QTr("10 minites")});
  // With no item selected, the box shows the design text and CheckTweetsPosition returns -1, which
  // PollIntervalFor maps to kDesignInterval.
  cbCheckTweets->setCurrentIndex(-1);
  cbCheckTweets->setEditText(QTr("30 sec"));
  cbCheckTweets->setAccessibleName(QTr("Check new tweets every"));
  lblCheckEvery->setBuddy(cbCheckTweets);

  lblShowTweetsAs = new QLabel(QTr("Show new tweets as"), this);
  lblShowTweetsAs->setObjectName(QStringLiteral("lblShowTweetsAs"));
  lblShowTweetsAs->setAccessibleName(QTr("Show new tweets as"));
  lblShowTweetsAs->move(8, 136);
  lblShowTweetsAs->adjustSize();

  cbShowTweetsAs = new QComboBox(this);
  cbShowTweetsAs->setObjectName(QStringLiteral("cbShowTweetsAs"));
  cbShowTweetsAs->setGeometry(135, 131, 145, 21);
  cbShowTweetsAs->setAccessibleName(QTr("Show new tweets as"));
  lblShowTweetsAs->setBuddy(cbShowTweetsAs);
  cbShowTweetsAs->addItem(QTr("cards beside the tray"), static_cast<int>(TTweetsAs::Cards));
  cbShowTweetsAs->addItem(QTr("desktop notifications"), static_cast<int>(TTweetsAs::Notifications));
  cbShowTweetsAs->addItem(QTr("automatic"), static_cast<int>(TTweetsAs::Automatic));
  // This is set before the connect below, so building the dialog emits no TweetsAsChanged;
  // FormCreate's SetTweetsAs can emit when the stored value differs.
  cbShowTweetsAs->setCurrentIndex(cbShowTweetsAs->findData(static_cast<int>(TTweetsAs::Automatic)));
  connect(cbShowTweetsAs, &QComboBox::currentIndexChanged, this, &TfrmSettings::TweetsAsChanged);

  gbFilters = new QGroupBox(QTr("Filters"), this);
  gbFilters->setObjectName(QStringLiteral("gbFilters"));
  gbFilters->setGeometry(3, 158, 283, 208);
  // Puts a label at ATop and a 50-px edit 16 px below it. The label's name drops the "me" prefix:
  // "meMutedWords" becomes "lblMutedWords". Each text change starts the pause timer rather than
  // applying at once.
  const auto listEdit = [this](const char* AName, const QString& ALabel, int ATop,
                               QLabel*& ALabelOut) {
    ALabelOut = new QLabel(ALabel, gbFilters);
    ALabelOut->setObjectName(QStringLiteral("lbl") + QLatin1String(AName).mid(2));
    ALabelOut->move(8, ATop);
    ALabelOut->adjustSize();
    auto* edit = new QPlainTextEdit(gbFilters);
    edit->setObjectName(QLatin1String(AName));
    edit->setGeometry(8, ATop + 16, 267, 50);
    edit->setPlaceholderText(QTr("One per line"));
    edit->setAccessibleName(ALabel);
    edit->setTabChangesFocus(true);
    edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    ALabelOut->setBuddy(edit);
    connect(edit, &QPlainTextEdit::textChanged, this, &TfrmSettings::FiltersEdited);
    return edit;
  };
  meMutedWords = listEdit("meMutedWords", QTr("Muted words and phrases:"), 18, lblMutedWords);
  meMutedPeople = listEdit("meMutedPeople", QTr("Muted people:"), 90, lblMutedPeople);
  chHideRepeats = new QCheckBox(QTr("Hide repeats"), gbFilters);
  chHideRepeats->setObjectName(QStringLiteral("chHideRepeats"));
  chHideRepeats->setGeometry(8, 162, 267, 17);
  chHideRepeats->setAccessibleName(QTr("Hide repeats"));
  chHideRepliesToStrangers = new QCheckBox(QTr("Hide replies to people I don't follow"), gbFilters);
  chHideRepliesToStrangers->setObjectName(QStringLiteral("chHideRepliesToStrangers"));
  chHideRepliesToStrangers->setGeometry(8, 184, 267, 17);
  chHideRepliesToStrangers->setAccessibleName(QTr("Hide replies to people I don't follow"));
  // Checkbox toggles apply at once, without waiting for the timer.
  for (QCheckBox* box : {chHideRepeats, chHideRepliesToStrangers})
    connect(box, &QCheckBox::toggled, this, &TfrmSettings::ApplyFilters);
  tmrFiltersEdited = new QTimer(this);
  tmrFiltersEdited->setObjectName(QStringLiteral("tmrFiltersEdited"));
  tmrFiltersEdited->setSingleShot(true);
  // Every edit restarts the timer, so the filters apply 800 ms after the last keystroke.
  tmrFiltersEdited->setInterval(kFiltersEditedPause);
  connect(tmrFiltersEdited, &QTimer::timeout, this, &TfrmSettings::ApplyFilters);

  btnOK = new QPushButton(QTr("OK"), this);
  btnOK->setObjectName(QStringLiteral("btnOK"));
  // Anchored to the right and bottom edges.
  btnOK->setGeometry(207, 374, 75, 25);
  btnOK->setDefault(true);
  connect(btnOK, &QPushButton::clicked, this, &TfrmSettings::btnOKClick);

  // The poll interval is read once at start; a new choice is saved and used from the next start.
  FormCreate();
}

// A stored position outside 0..5 becomes -1: 7 gives -1, while 5 is kept.
StoredSettings TfrmSettings::Load(const TSettingsLocations& ALocations) {
  StoredSettings stored = readSettingsFile(ALocations.IniFile);
  if (stored.CheckTweets < 0 || stored.CheckTweets >= static_cast<int>(kIntervals.size())) {
    stored.CheckTweets = -1;
  }
  return stored;
}

void TfrmSettings::WriteAtQuit(const TSettingsLocations& ALocations, const StoredSettings& AValues,
                               const std::function<void(const QString&)>& AOnError) {
  // Only std::exception is caught. The failure is reported and not rethrown, so quitting goes on.
  try {
    writeSettingsFile(ALocations.IniFile, AValues);
  } catch (const std::exception& e) {
    ReportError(AOnError, QString::fromStdString(e.what()));
  }
}

void TfrmSettings::SaveAtQuit() { WriteAtQuit(FLocations, Values(), OnError); }

void TfrmSettings::FormCreate() {
  // FAppliedFilters is set before SetFilters, so the ApplyFilters inside it finds no difference;
  // it also stops the timer that the loaded text started.
  const StoredSettings stored = Load(FLocations);
  SetPopupColor(stored.TweetWind);
  // None keeps the design's text in the box.
  if (stored.CheckTweets >= 0) cbCheckTweets->setCurrentIndex(stored.CheckTweets);
  SetTweetsAs(stored.TweetsAs);
  // What the file holds is applied already: loading it neither signals nor writes.
  FAppliedFilters = stored.Filters;
  SetFilters(stored.Filters);
  chStartOnSystemLoading->setChecked(
      autostartEntryRuns(FLocations.AutostartEntry, FLocations.Executable));
}

void TfrmSettings::SetPopupColor(TColor AColor) {
  // FColor starts at 0, so loading a stored 0 emits nothing; the palette is updated in every case.
  const bool changed = AColor != FColor;
  FColor = AColor;
  QPalette palette = plColor->palette();
  palette.setColor(QPalette::Window, ToQColor(AColor));
  plColor->setPalette(palette);
  if (changed) emit PopupColorChanged(AColor);
}

int TfrmSettings::CheckTweetsPosition() const { return cbCheckTweets->currentIndex(); }

int TfrmSettings::PollIntervalFor(int APosition) {
  // For example, position 2 gives 60000 and -1 gives 30000.
  if (APosition < 0 || APosition >= static_cast<int>(kIntervals.size())) return kDesignInterval;
  return kIntervals[static_cast<std::size_t>(APosition)];
}

StoredSettings TfrmSettings::Values() const {
  StoredSettings values;
  values.TweetWind = FColor;
  values.CheckTweets = CheckTweetsPosition();
  values.TweetsAs = TweetsAs();
  values.Filters = Filters();
  return values;
}

TFilterSettings TfrmSettings::Filters() const {
  TFilterSettings filters;
  filters.MutedWords = Lines(*meMutedWords);
  filters.MutedPeople = Lines(*meMutedPeople);
  filters.HideRepeats = chHideRepeats->isChecked();
  filters.HideRepliesToStrangers = chHideRepliesToStrangers->isChecked();
  return filters;
}

void TfrmSettings::SetFilters(const TFilterSettings& AFilters) {
  SetLines(*meMutedWords, AFilters.MutedWords);
  SetLines(*meMutedPeople, AFilters.MutedPeople);
  chHideRepeats->setChecked(AFilters.HideRepeats);
  chHideRepliesToStrangers->setChecked(AFilters.HideRepliesToStrangers);
  // Text changes only started the timer, so this call applies them now; the checkbox toggles may
  // already have applied.
  ApplyFilters();
}

void TfrmSettings::FiltersEdited() { tmrFiltersEdited->start(); }

void TfrmSettings::ApplyFilters() {
  // Stopping first keeps a pending timeout from applying the same state again.
  tmrFiltersEdited->stop();
  TFilterSettings filters = Filters();
  if (filters == FAppliedFilters) return;
  // The applied copy is updated before the write, so after a failed write the same filters are not
  // written again until they change.
  FAppliedFilters = std::move(filters);
  emit FiltersChanged();
  try {
    writeFilterSettings(FLocations.IniFile, FAppliedFilters);
  } catch (const std::exception& e) {
    ReportError(OnError, QString::fromStdString(e.what()));
  }
}

TTweetsAs TfrmSettings::TweetsAs() const {
  return static_cast<TTweetsAs>(cbShowTweetsAs->currentData().toInt());
}

void TfrmSettings::SetTweetsAs(TTweetsAs AValue) {
  cbShowTweetsAs->setCurrentIndex(cbShowTweetsAs->findData(static_cast<int>(AValue)));
}

// There is no catch here; the caller gets the exception.
void TfrmSettings::SaveSettings() const { writeSettingsFile(FLocations.IniFile, Values()); }

void TfrmSettings::plColorClick() {
  QColorDialog dialog(ToQColor(FColor), this);
  dialog.setObjectName(QStringLiteral("ColorDialog"));
  // Modal; cancelling leaves the colour unchanged.
  if (dialog.exec() == QDialog::Accepted) SetPopupColor(FromQColor(dialog.selectedColor()));
}

void TfrmSettings::btnChooseClick() { plColorClick(); }

void TfrmSettings::btnDefaultColorClick() { SetPopupColor(kDefaultColor); }

void TfrmSettings::chStartOnSystemLoadingClick() {
  // The state is read after the click has toggled it. The entry runs Executable under the name
  // "Quillory".
  if (chStartOnSystemLoading->isChecked()) {
    try {
      writeAutostartEntry(FLocations.AutostartEntry, FLocations.Executable, "Quillory");
    } catch (const std::exception& e) {
      ReportError(OnError, QString::fromStdString(e.what()));
    }
  } else {
    // An entry that cannot be deleted is left without a message.
    removeAutostartEntry(FLocations.AutostartEntry);
  }
}

// Hiding writes nothing but the filters (see hideEvent); the other settings are written by
// SaveSettings or at quit.
void TfrmSettings::btnOKClick() { hide(); }

void TfrmSettings::showEvent(QShowEvent* AEvent) {
  // Centres the frame on the primary screen each time the dialog is shown. With no screen, the
  // position Qt chose is kept.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame = frameGeometry();
    frame.moveCenter(screen->geometry().center());
    move(frame.topLeft());
  }
  QDialog::showEvent(AEvent);
}

void TfrmSettings::hideEvent(QHideEvent* AEvent) {
  // Edits still waiting for a pause in the typing.
  ApplyFilters();
  QDialog::hideEvent(AEvent);
}

bool TfrmSettings::eventFilter(QObject* AWatched, QEvent* AEvent) {
  // Acts on release rather than press, and only inside the frame, so a press dragged off the frame
  // does nothing. Every other event goes to the base filter.
  if (AWatched == plColor && AEvent->type() == QEvent::MouseButtonRelease) {
    const auto* mouse = static_cast<QMouseEvent*>(AEvent);
    if (mouse->button() == Qt::LeftButton &&
        plColor->rect().contains(mouse->position().toPoint())) {
      plColorClick();
      return true;
    }
  }
  return QDialog::eventFilter(AWatched, AEvent);
}

}  // namespace quillory::shell
