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
#include <QPushButton>
#include <QScreen>

#include "autostart.h"
#include "plain_text.h"
#include "translate.h"

namespace quillory::shell {
namespace {

constexpr std::array<int, 6> kIntervals{10000, 30000, 60000, 120000, 300000, 600000};

void ReportError(const std::function<void(const QString&)>& AOnError, const QString& AMessage) {
  if (AOnError) {
    AOnError(AMessage);
    return;
  }
  shell::ShowPlainError(nullptr, QStringLiteral("Quillory"), AMessage);
}

}  // namespace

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
  // The design's 289 x 183, with one more row for how new tweets are shown.
  setFixedSize(289, 209);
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
  cbCheckTweets->setInsertPolicy(QComboBox::NoInsert);
  cbCheckTweets->addItems({QTr("10 seconds"), QTr("30 seconds"), QTr("1 minute"), QTr("2 minites"),
                           QTr("5 minites"), QTr("10 minites")});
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
  cbShowTweetsAs->setCurrentIndex(cbShowTweetsAs->findData(static_cast<int>(TTweetsAs::Automatic)));
  connect(cbShowTweetsAs, &QComboBox::currentIndexChanged, this, &TfrmSettings::TweetsAsChanged);

  btnOK = new QPushButton(QTr("OK"), this);
  btnOK->setObjectName(QStringLiteral("btnOK"));
  // Anchored to the right and bottom edges.
  btnOK->setGeometry(207, 172, 75, 25);
  btnOK->setDefault(true);
  connect(btnOK, &QPushButton::clicked, this, &TfrmSettings::btnOKClick);

  // The poll interval is read once at start; a new choice is saved and used from the next start.
  FormCreate();
}

StoredSettings TfrmSettings::Load(const TSettingsLocations& ALocations) {
  StoredSettings stored = readSettingsFile(ALocations.IniFile);
  if (stored.CheckTweets < 0 || stored.CheckTweets >= static_cast<int>(kIntervals.size())) {
    stored.CheckTweets = -1;
  }
  return stored;
}

void TfrmSettings::WriteAtQuit(const TSettingsLocations& ALocations, const StoredSettings& AValues,
                               const std::function<void(const QString&)>& AOnError) {
  try {
    writeSettingsFile(ALocations.IniFile, AValues);
  } catch (const std::exception& e) {
    ReportError(AOnError, QString::fromStdString(e.what()));
  }
}

void TfrmSettings::SaveAtQuit() { WriteAtQuit(FLocations, Values(), OnError); }

void TfrmSettings::FormCreate() {
  const StoredSettings stored = Load(FLocations);
  SetPopupColor(stored.TweetWind);
  // None keeps the design's text in the box.
  if (stored.CheckTweets >= 0) cbCheckTweets->setCurrentIndex(stored.CheckTweets);
  SetTweetsAs(stored.TweetsAs);
  chStartOnSystemLoading->setChecked(
      autostartEntryRuns(FLocations.AutostartEntry, FLocations.Executable));
}

void TfrmSettings::SetPopupColor(TColor AColor) {
  const bool changed = AColor != FColor;
  FColor = AColor;
  QPalette palette = plColor->palette();
  palette.setColor(QPalette::Window, ToQColor(AColor));
  plColor->setPalette(palette);
  if (changed) emit PopupColorChanged(AColor);
}

int TfrmSettings::CheckTweetsPosition() const { return cbCheckTweets->currentIndex(); }

int TfrmSettings::PollIntervalFor(int APosition) {
  if (APosition < 0 || APosition >= static_cast<int>(kIntervals.size())) return kDesignInterval;
  return kIntervals[static_cast<std::size_t>(APosition)];
}

StoredSettings TfrmSettings::Values() const {
  StoredSettings values;
  values.TweetWind = FColor;
  values.CheckTweets = CheckTweetsPosition();
  values.TweetsAs = TweetsAs();
  return values;
}

TTweetsAs TfrmSettings::TweetsAs() const {
  return static_cast<TTweetsAs>(cbShowTweetsAs->currentData().toInt());
}

void TfrmSettings::SetTweetsAs(TTweetsAs AValue) {
  cbShowTweetsAs->setCurrentIndex(cbShowTweetsAs->findData(static_cast<int>(AValue)));
}

void TfrmSettings::SaveSettings() const { writeSettingsFile(FLocations.IniFile, Values()); }

void TfrmSettings::plColorClick() {
  QColorDialog dialog(ToQColor(FColor), this);
  dialog.setObjectName(QStringLiteral("ColorDialog"));
  if (dialog.exec() == QDialog::Accepted) SetPopupColor(FromQColor(dialog.selectedColor()));
}

void TfrmSettings::btnChooseClick() { plColorClick(); }

void TfrmSettings::btnDefaultColorClick() { SetPopupColor(kDefaultColor); }

void TfrmSettings::chStartOnSystemLoadingClick() {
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

void TfrmSettings::btnOKClick() { hide(); }

void TfrmSettings::showEvent(QShowEvent* AEvent) {
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame = frameGeometry();
    frame.moveCenter(screen->geometry().center());
    move(frame.topLeft());
  }
  QDialog::showEvent(AEvent);
}

bool TfrmSettings::eventFilter(QObject* AWatched, QEvent* AEvent) {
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
