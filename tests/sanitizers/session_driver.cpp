// A Qt generic plugin that drives the real zentor window from inside its process, for the
// scripted session of scripts/valgrind-session on the offscreen platform, where no input
// can come from outside. Qt loads it when QT_QPA_GENERIC_PLUGINS names "zentordriver"; the
// program itself has no hook for it.
//
// The script hands it one command at a time as a file DIR/N.cmd (N = 1, 2, ...; DIR from
// ZENTOR_DRIVER_DIR), and the driver answers with DIR/N.done, holding "ok" or "failed: why":
//   edit X Y TEXT        clicks the line edit at window pixel (X, Y), selects all, types TEXT
//   file BUTTON PATH     clicks the push button labelled BUTTON, and in the file dialog it
//                        opens chooses PATH; done once the dialog has closed
//   close                closes the window
// Any message box that shows up is written to DIR/boxes and to stderr, then dismissed, so
// an unexpected box fails the script instead of hanging it.
#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QGenericPlugin>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QTest>
#include <QTimer>

#include <cstdio>

namespace {

constexpr int kTickMs = 100;
constexpr int kCommandLimitMs = 120'000;  // valgrind slows the window down many times over

class SessionDriver : public QObject {
 public:
  explicit SessionDriver(QString dir) : dir_(std::move(dir)) {
    connect(&timer_, &QTimer::timeout, this, &SessionDriver::Tick);
    timer_.start(kTickMs);
  }

 private:
  enum class Phase { Idle, WaitDialog, WaitDialogClosed };

  void Tick() {
    DismissMessageBoxes();
    if (phase_ == Phase::Idle) {
      StartNextCommand();
    } else if (deadline_.hasExpired()) {
      Finish(QStringLiteral("failed: timed out in \"%1\"").arg(command_));
    } else if (phase_ == Phase::WaitDialog) {
      if (QFileDialog* dialog = OpenFileDialog()) {
        dialog->selectFile(path_);
        QMetaObject::invokeMethod(dialog, &QDialog::accept, Qt::QueuedConnection);
        phase_ = Phase::WaitDialogClosed;
      }
    } else if (phase_ == Phase::WaitDialogClosed && !OpenFileDialog()) {
      Finish(QStringLiteral("ok"));
    }
  }

  void StartNextCommand() {
    QFile file(Path(QString::number(next_) + QStringLiteral(".cmd")));
    if (!file.open(QIODevice::ReadOnly)) return;
    command_ = QString::fromUtf8(file.readAll()).trimmed();
    deadline_ = QDeadlineTimer(kCommandLimitMs);
    QDialog* window = MainWindow();
    if (!window) return Finish(QStringLiteral("failed: no zentor window"));
    const QStringList words = command_.split(QLatin1Char(' '));
    const QString verb = words.value(0);
    if (verb == QLatin1String("edit") && words.size() >= 4) {
      auto* edit = qobject_cast<QLineEdit*>(
          window->childAt(words[1].toInt(), words[2].toInt()));
      if (!edit || !edit->isVisible() || !edit->isEnabled())
        return Finish(QStringLiteral("failed: no enabled line edit there"));
      QTest::mouseClick(edit, Qt::LeftButton);
      QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
      QTest::keyClicks(edit, words.mid(3).join(QLatin1Char(' ')));
      return Finish(QStringLiteral("ok"));
    }
    if (verb == QLatin1String("file") && words.size() >= 3) {
      QAbstractButton* button = Button(window, words[1]);
      if (!button) return Finish(QStringLiteral("failed: no enabled button \"%1\"").arg(words[1]));
      path_ = words.mid(2).join(QLatin1Char(' '));
      // Queued: the click opens a modal dialog whose loop must not run inside this tick.
      QMetaObject::invokeMethod(button, &QAbstractButton::click, Qt::QueuedConnection);
      phase_ = Phase::WaitDialog;
      return;
    }
    if (verb == QLatin1String("close")) {
      Finish(QStringLiteral("ok"));
      QMetaObject::invokeMethod(window, &QWidget::close, Qt::QueuedConnection);
      return;
    }
    Finish(QStringLiteral("failed: unknown command"));
  }

  void Finish(const QString& result) {
    QSaveFile out(Path(QString::number(next_) + QStringLiteral(".done")));
    if (out.open(QIODevice::WriteOnly)) {
      out.write(result.toUtf8() + '\n');
      out.commit();
    }
    ++next_;
    phase_ = Phase::Idle;
  }

  void DismissMessageBoxes() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(widget);
      if (!box || !box->isVisible() || dismissed_.contains(box)) continue;
      const QByteArray line = "message box: " + box->text().toUtf8() + '\n';
      std::fputs(("zentor-driver: " + line).constData(), stderr);
      QFile boxes(Path(QStringLiteral("boxes")));
      if (boxes.open(QIODevice::Append)) boxes.write(line);
      dismissed_.append(box);
      QMetaObject::invokeMethod(box, &QDialog::reject, Qt::QueuedConnection);
    }
    dismissed_.removeIf([](const QPointer<QMessageBox>& p) { return p.isNull(); });
  }

  static QDialog* MainWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* dialog = qobject_cast<QDialog*>(widget);
      if (dialog && dialog->isVisible() && !qobject_cast<QFileDialog*>(dialog) &&
          !qobject_cast<QMessageBox*>(dialog) &&
          dialog->windowTitle().startsWith(QLatin1String("Zentor ")))
        return dialog;
    }
    return nullptr;
  }

  static QFileDialog* OpenFileDialog() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* dialog = qobject_cast<QFileDialog*>(widget);
      if (dialog && dialog->isVisible()) return dialog;
    }
    return nullptr;
  }

  static QAbstractButton* Button(QWidget* window, const QString& text) {
    for (QPushButton* button : window->findChildren<QPushButton*>()) {
      if (button->text() == text && button->isVisible() && button->isEnabled()) return button;
    }
    return nullptr;
  }

  QString Path(const QString& name) const { return dir_ + QLatin1Char('/') + name; }

  QString dir_;
  QTimer timer_;
  int next_ = 1;
  Phase phase_ = Phase::Idle;
  QString command_;
  QString path_;
  QDeadlineTimer deadline_;
  QList<QPointer<QMessageBox>> dismissed_;
};

}  // namespace

class SessionDriverPlugin : public QGenericPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "session_driver.json")

 public:
  QObject* create(const QString& key, const QString&) override {
    const QString dir = qEnvironmentVariable("ZENTOR_DRIVER_DIR");
    if (key.compare(QLatin1String("zentordriver"), Qt::CaseInsensitive) != 0 || dir.isEmpty())
      return nullptr;
    return new SessionDriver(dir);
  }
};

#include "session_driver.moc"
