#pragma once
// The import of a configuration from anywhere on disk: its certificate chain and the other
// files it names beside it are copied into the configuration folder, its key is chosen (a container or a token's certificate) and the
// copy is written with the key lines openvpn accepts beside the others.
#include "ovpnoptions.h"
#include "windowprompts.h"

#include <QCoreApplication>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class ConfigurationImport {
    // The texts are the main window's, where the user meets them.
    Q_DECLARE_TR_FUNCTIONS(MainWindow)
public:
    struct Hooks {
        QPointer<QWidget> parent;                           // the dialogs' parent; gone ends the import
        std::function<WindowPrompts*()> prompts;
        std::function<QString()> configurationFolder;
        std::function<void(const QString&)> showMessage;
        std::function<void(const QString&)> showWarning;
        std::function<void(const QString&)> showInformation; // a note; unset: told as a message
        std::function<bool(const QString&)> askYesNo;
        std::function<bool(QString& path, int& type, QString& password, bool& save, TokenInfo& token)> chooseContainer;
        std::function<bool(const QString& tokenId, long slot, QString& chosenId, QString& pin)> chooseTokenCertificate;
        // Write the copy bound to a container or a token certificate ("@": any key of the token);
        // the written path, empty when nothing was written. `overwrite`: the user agreed to
        // replace the file of that name (when false, one that appeared meanwhile is asked about).
        std::function<QString(const QString& source, const QString& container, QMap<QString, QString> options,
                              bool overwrite)>
            storeWithPkcs12;
        std::function<QString(const QString& source, const QString& certificateId, QMap<QString, QString> options,
                              bool overwrite)>
            storeWithToken;
        // Write the copy with her key lines as she wrote them (her key is an inline container).
        std::function<QString(const QString& source, QMap<QString, QString> options, bool overwrite)> storeAsWritten;
        std::function<void(const QString& written, const QString& password, bool save)> rememberPassword;
        std::function<void()> configurationsChanged;
    };

    explicit ConfigurationImport(Hooks hooks) : m_hooks(std::move(hooks)) {}

    // The whole import, from the choice of the file on.
    void run();
    QString chooseFile();
    // Copies the chain the configuration names into the configuration folder; `option` gets
    // the value the copy's "ca" line must take, empty when the line stays as it is. False when
    // the import ends here (reported or declined).
    bool importChain(const QString& confPath, QString& option);
    bool chooseChain(QString& path);
    // Copies the other files the configuration names by a relative name (keys, lists) into the
    // configuration folder under that name; what is not copied is told once. `created` gets the
    // files this import put where none was. False when the import ends here (reported or declined).
    bool importFiles(const QString& confPath, QStringList& created);

private:
    // The copy was written: her remembered password as she chose, and what the service leaves out, told.
    void finishImport(const QString& path, const QString& stored, const QString& password, bool save);
    // The configuration as parsed; empty (reported) when it cannot be read.
    std::optional<ovpn::ParsedConfig> readable(const QString& confPath);
    // Whether the import may go on before anything is asked of the key: the file is read,
    // the service would take it, and a copy of that name may be replaced (`overwrite`: one
    // exists and the user agreed).
    bool admissible(const QString& confPath, bool& overwrite);

    Hooks m_hooks;
    QString m_createdChain; // a chain file this import put into the folder where none was

};
