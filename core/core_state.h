#pragma once
// Module-level state of the application core: the data folder and connection strings, the
// settings row as loaded by load_syscfg, the shared word list of the splitters and the guard of
// the scale screen. One instance for the whole run.
#include <QString>
#include <array>
#include <cstdint>

class frmMain;

// The settings that load_syscfg reads from the row of syscfg, with their values before any read.
struct SyscfgSettings {
    QString comm_type;
    int16_t comm_port = 0;
    int16_t rf_net = 0;
    int16_t small_fonts = 0;
    QString rf_net_id;
    int16_t tag_blz = 0;
    double net_poll_time = 0.33;
    double net_del_time = 0.01;
    int16_t usb_reset_count = 0;
};

// The settings row's fields are reached as core.comm_type and so on.
struct CoreState : SyscfgSettings {
    // Folder of the running program (where cfg.txt, the compacted zqdata.mdb and sccfg.mdb
    // live). Empty means the executable's folder; tests point it at a temporary folder.
    QString app_path_override;

    QString data_path;
    QString conn_str;
    QString conn_str_a;
    frmMain* main_form = nullptr;
    bool scale_screen_active = false;

    // The serial line settings of the link; load_syscfg sets them.
    QString comm_settings = QStringLiteral("9600,N,8,1");

    // Word list of parse_words / parse_tab_fields.
    std::array<QString, 101> word;
    int16_t word_count = 0;
};

extern CoreState core;

// Puts every value back to its state at program start.
void reset_core_state();

// The program's own folder, without a trailing separator.
QString app_path();
