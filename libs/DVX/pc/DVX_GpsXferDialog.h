#pragma once
// The modal transfer dialog of the GPS units: the progress dialog with a
// check box that turns the unit off after each transfer. The dialog only
// shows progress; its worker (the GPS transfer thread) does the transfer,
// reports its own failures and calls ShowComplete when the transfer has
// finished. The box starts from the device setting "TurnOff" and is stored
// back only after a completed transfer; the unit is turned off at most once.

#include "DVX_DataTypes.h"
#include "THR_UIThread.h"
#include "TUI_ProgressDlg.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace wdb {
class Database_t;
}

namespace dvx {

// What the GPS transfer worker is given: the serial port and rate (serial
// units) or the device path (USB units), the direction (0 to the unit, 1 from
// it), the database (shared, so that a worker outliving the dialog's stop wait
// still holds it), the content kinds and the temporary file for the map set
// image.
struct GpsXferJob_t {
    std::optional<std::wstring> portName;
    std::optional<std::uint32_t> baudRate;
    std::wstring devicePath;
    int direction = 0;
    std::shared_ptr<wdb::Database_t> database;
    DataTypes_t kinds;
    std::wstring tempPath;
};

// The worker the transfer dialogs start: the GPS transfer thread unless a
// test installs a script (nullptr restores it).
void SetGpsXferThreadProc(thr::UIThread_t::Procedure_t procedure);
thr::UIThread_t::Procedure_t GetGpsXferThreadProc();

class GpsXferDialog_t : public tui::ProgressDlg_t {
public:
    static constexpr std::uint32_t TemplateId = 5807;
    static constexpr std::uint32_t TurnOffBox = 5851;

    GpsXferDialog_t(int direction, const std::wstring& tempPath, std::shared_ptr<wdb::Database_t> database,
                    const DataTypes_t& kinds);
    // Stops and frees the worker; its failures are dropped.
    ~GpsXferDialog_t() override;

    // The Abort button becomes "OK", the window shrinks to the top of the
    // check box (which moves up with the edge), and a ticked box turns the
    // unit off.
    void ShowComplete() override;
    void StopWorker() override;

    bool IsUnitTurnedOff() const { return m_turnedOff; }

protected:
    bool OnInitDialog() override;
    // After a completed transfer: stores the box and turns the unit off when
    // the box asks for it and that has not happened yet. Then as the
    // progress dialog: nothing more while the worker has disabled Abort.
    void OnCancel() override;
    // Enter after completion ends the dialog as the OK button does.
    void OnOK() override;
    virtual void TurnOffUnit() = 0;

    void StartWorker(std::shared_ptr<GpsXferJob_t> job);
    std::shared_ptr<GpsXferJob_t> MakeJob() const;
    bool IsBoxTicked() const;

private:
    int m_direction;
    std::wstring m_tempPath;
    std::shared_ptr<wdb::Database_t> m_database;
    DataTypes_t m_kinds;
    std::unique_ptr<thr::UIThread_t> m_worker;
    bool m_turnedOff = false;
};

class UsbGpsXferDialog_t : public GpsXferDialog_t {
public:
    UsbGpsXferDialog_t(int direction, const std::wstring& tempPath, std::shared_ptr<wdb::Database_t> database,
                       const DataTypes_t& kinds, const std::wstring& devicePath);

protected:
    // Starts the worker with the device path.
    bool OnInitDialog() override;
    // Device command 8 (power off) on a new link; communication failures
    // are dropped.
    void TurnOffUnit() override;

private:
    std::wstring m_devicePath;
};

class SerialGpsXferDialog_t : public GpsXferDialog_t {
public:
    SerialGpsXferDialog_t(int direction, const std::wstring& tempPath, std::shared_ptr<wdb::Database_t> database,
                          const DataTypes_t& kinds, const std::wstring& portName, std::uint32_t baudRate);

protected:
    // Starts the worker with the port and the upload rate.
    bool OnInitDialog() override;
    // Device command 8 (power off) on a new link at 9600 baud; communication
    // failures are dropped.
    void TurnOffUnit() override;

private:
    std::wstring m_portName;
    std::uint32_t m_baudRate;
};

}  // namespace dvx
