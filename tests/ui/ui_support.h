// Helpers shared by the window tests: a prompt recorder that notes every prompt nobody
// expected, a working folder with the service-mode markers, and the link bound to
// in-process simulators.
#pragma once

#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "link/device_session.h"
#include "platform/environment.h"
#include "platform/port_list.h"
#include "platform/serial_port.h"
#include "progress/report.h"
#include "progress/ui/window_session.h"
#include "sim/sim_device.h"

namespace uitest {

// Records every prompt. Message boxes must have been announced with ExpectMessage (a part
// of the text) and tones allowed with AllowTones; anything else lands in Unexpected(), which
// the tests check, so a stray box or tone is a failure instead of a hang.
class RecordingPrompts : public Prompts {
 public:
  struct ToneCall {
    int freqHz;
    int ms;
  };

  void ExpectMessage(const std::u16string& part) { expectedMessages_.push_back(part); }
  void AllowTones(bool allow) { tonesAllowed_ = allow; }
  void AnswerFileChoice(std::string path) { fileAnswer_ = std::move(path); fileAllowed_ = true; }

  void MessageBox(const std::u16string& text, Icon) override {
    messages.push_back(text);
    for (auto it = expectedMessages_.begin(); it != expectedMessages_.end(); ++it) {
      if (text.find(*it) != std::u16string::npos) {
        expectedMessages_.erase(it);
        return;
      }
    }
    unexpected.push_back("message box: " + QString::fromStdU16String(text).toStdString());
  }
  bool AskYesNo(const std::u16string& text) override {
    unexpected.push_back("question: " + QString::fromStdU16String(text).toStdString());
    return false;
  }
  void Beep(int freqHz, int ms) override {
    tones.push_back({freqHz, ms});
    if (!tonesAllowed_) unexpected.push_back("tone " + std::to_string(freqHz) + " Hz");
  }
  std::string ChooseFile(const FileChoice& choice) override {
    if (!fileAllowed_)
      unexpected.push_back("file dialog: " + QString::fromStdU16String(choice.title).toStdString());
    return fileAnswer_;
  }

  // All unexpected prompts, one per line (empty when there were none).
  QString Unexpected() const {
    QStringList lines;
    for (const std::string& line : unexpected) lines << QString::fromStdString(line);
    return lines.join('\n');
  }
  bool AllExpectedShown() const { return expectedMessages_.empty(); }

  std::vector<std::u16string> messages;
  std::vector<ToneCall> tones;
  std::vector<std::string> unexpected;

 private:
  std::vector<std::u16string> expectedMessages_;
  bool tonesAllowed_ = false;
  bool fileAllowed_ = false;
  std::string fileAnswer_;
};

// Installs a recorder for the lifetime of the object.
class ScopedPrompts {
 public:
  ScopedPrompts() { SetPrompts(&recorder); }
  ~ScopedPrompts() { SetPrompts(nullptr); }
  RecordingPrompts recorder;
};

enum class Modes { None, Manufacturer, Advanced, Both };

// The window session the tests hand to the windows, one for the test process: each
// WorkFolder settles its environment and options afresh, SimPorts binds its link.
inline WindowSession& TestWindow() {
  static WindowSession window{StartupEnvironment{}};
  return window;
}

// A fresh working folder (firmware/ with the markers asked for, an empty desktop folder)
// settled as the test window's environment, language from the given pref.txt code.
class WorkFolder {
 public:
  explicit WorkFolder(Modes modes = Modes::None, const std::string& languageCode = "EN") {
    const std::string root = dir_.path().toStdString();
    std::filesystem::create_directories(root + "/firmware");
    std::filesystem::create_directories(root + "/config");
    std::filesystem::create_directories(root + "/logos");
    std::filesystem::create_directories(root + "/Desktop");
    if (modes == Modes::Manufacturer || modes == Modes::Both) Touch(root + "/firmware/manufacturer.txt");
    if (modes == Modes::Advanced || modes == Modes::Both) Touch(root + "/firmware/advanced.txt");
    std::ofstream(root + "/pref.txt") << languageCode << "\n";
    WindowSession& window = TestWindow();
    window.env = SettleEnvironment(root, [root](const char* name, std::string& value) {
      // HOME points into the folder, so the desktop is its Desktop/ and nothing outside.
      if (std::string(name) == "HOME") {
        value = root;
        return true;
      }
      return false;
    });
    window.options = OptionsFor(window.env);
  }
  std::string Path() const { return dir_.path().toStdString(); }

 private:
  static void Touch(const std::string& path) { std::ofstream(path).put('\n'); }
  QTemporaryDir dir_;
};

// Binds the test window's discovery to the current ptys of the given simulators (a simulator that
// is unplugged is not listed), counting the discovery walks; restores the link on exit.
class SimPorts {
 public:
  SimPorts() {
    Reset();
    Link().SetPortLister([this] {
      ++walks;
      if (onWalk) onWalk();
      std::vector<zentor::PortEntry> ports;
      for (const auto& sim : sims) {
        const std::string path = sim->PtyPath();
        if (!path.empty()) ports.push_back({path, path});
      }
      return ports;
    });
    Link().SetPortOpener([](const std::string& path) { return zentor::OpenSerialPort(path); });
  }
  ~SimPorts() {
    Reset();
    Link().SetPortLister([] { return zentor::ListCandidatePorts(); });
    Link().SetPortOpener([](const std::string& path) { return zentor::OpenSerialPort(path); });
  }

  // Starts a simulator with config and lists it.
  zentor::sim::SimDevice& Add(zentor::sim::SimConfig config) {
    auto sim = std::make_unique<zentor::sim::SimDevice>(std::move(config));
    if (!sim->Start()) throw std::runtime_error("no pty for the simulator");
    sims.push_back(std::move(sim));
    return *sims.back();
  }

  int walks = 0;
  std::function<void()> onWalk;  // runs at the start of every discovery walk
  std::vector<std::unique_ptr<zentor::sim::SimDevice>> sims;

 private:
  static CXmit& Link() { return TestWindow().session.Link(); }
  static void Reset() {
    WindowSession& window = TestWindow();
    // A port list that offers nothing clears what the last discovery could not open.
    Link().SetPortLister([] { return std::vector<zentor::PortEntry>{}; });
    window.session.FindDevice();
    Link().TakeLinkFailed();
    window.session.ForgetDevice();
    window.options.FirmwareReloadRequested = 0;
  }
};

// A simulator configuration for a model code and versions.
inline zentor::sim::SimConfig SimFor(int modelCode, int firmware, int hw = 1) {
  auto config = zentor::sim::SimConfig::ForModel(modelCode == 0 ? zentor::sim::Model::QV740XR
                                                                : zentor::sim::Model::QV360XR);
  config.modelCode = modelCode;
  config.firmwareVersion = static_cast<std::uint8_t>(firmware);
  config.hwVersion = static_cast<std::uint8_t>(hw);
  return config;
}

}  // namespace uitest
