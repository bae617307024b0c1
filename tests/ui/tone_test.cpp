// The tone's samples: length, pitch, loudness and the click-free ends.
#include <QtTest>

#include <cstdlib>

#include "progress/ui/tone.h"

class ToneTest : public QObject {
  Q_OBJECT

 private slots:
  void sineHasTheAskedPitchAndLength_data() {
    QTest::addColumn<int>("freqHz");
    QTest::addColumn<int>("ms");
    QTest::addColumn<int>("rate");
    QTest::newRow("read failure tone") << 800 << 500 << 48000;
    QTest::newRow("file error tone") << 440 << 250 << 48000;
    QTest::newRow("odd rate") << 1000 << 100 << 44100;
  }
  void sineHasTheAskedPitchAndLength() {
    QFETCH(int, freqHz);
    QFETCH(int, ms);
    QFETCH(int, rate);
    const std::vector<std::int16_t> samples = SineSamples(freqHz, ms, rate);
    QCOMPARE(samples.size(), std::size_t(std::int64_t{ms} * rate / 1000));
    // Two sign changes per period.
    int crossings = 0;
    for (std::size_t i = 1; i < samples.size(); ++i)
      if ((samples[i - 1] < 0) != (samples[i] < 0)) ++crossings;
    const int expected = 2 * freqHz * ms / 1000;
    QVERIFY2(std::abs(crossings - expected) <= 2, qPrintable(QString::number(crossings)));
    int peak = 0;
    for (std::int16_t s : samples) peak = std::max(peak, std::abs(int{s}));
    QVERIFY(peak > 8000 && peak < 32767);  // clearly audible, never clipped
    QVERIFY(std::abs(samples.front()) < 100 && std::abs(samples.back()) < 100);
  }

  void nothingToPlay_data() {
    QTest::addColumn<int>("freqHz");
    QTest::addColumn<int>("ms");
    QTest::newRow("no duration") << 800 << 0;
    QTest::newRow("negative duration") << 800 << -5;
    QTest::newRow("no pitch") << 0 << 500;
  }
  void nothingToPlay() {
    QFETCH(int, freqHz);
    QFETCH(int, ms);
    QVERIFY(SineSamples(freqHz, ms, 48000).empty());
  }
};

QTEST_MAIN(ToneTest)
#include "tone_test.moc"
