#pragma once
#include <QObject>
#include <QTimer>
#include <functional>

// Tells when nobody has touched the keyboard or the mouse for a while, so that a personal session
// can lock the window. It watches every input of the application; the clock it reads can be
// replaced (tests), and check() asks it at once instead of waiting for the timer.
class IdleLock : public QObject
{
    Q_OBJECT
public:
    // Milliseconds on a clock that never goes back.
    using Clock = std::function<qint64()>;

    IdleLock(int minutes, QObject *parent = nullptr);
    ~IdleLock() override;

    void setClock(Clock clock);
    int minutes() const { return limitMinutes; }
    // Input was seen now.
    void touch();
    // Whether the limit has passed since the last input.
    bool due() const;
    // Emits idle() once the limit has passed; nothing while paused.
    void check();
    // While the window is locked (or asks for a login) the clock does not count.
    void setPaused(bool paused);

    // The minutes of setting lockMinutes: the default when absent or not a positive number.
    static int minutesSetting(const QString &dataDir);

signals:
    void idle();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Clock clock;
    QTimer timer;
    qint64 lastInput = 0;
    int limitMinutes;
    bool paused = false;
};
