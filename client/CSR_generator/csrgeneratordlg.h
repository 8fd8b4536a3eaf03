#pragma once
// The form for a new certificate request: the subject, the key algorithm and the password of
// the new key. Before it is shown it is bound to the key storage chosen in the key container
// dialog and to the token that storage names.
#include "csrgenerator.h"
#include "keyboard_state.h"
#include "pkcs11ids.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// What the key pick-up asks the user and the system; tests replace it.
class CsrFormPrompts {
public:
    virtual ~CsrFormPrompts() = default;
    // False when the user cancels.
    virtual bool askPassword(QWidget* parent, const QString& label, QString& password);
    virtual bool askYesNo(QWidget* parent, const QString& title, const QString& text);
    // The certificates on the token as the VPN program lists them, of the token with that serial.
    virtual QList<Pkcs11IdEntry> tokenCertificates(QWidget* parent, const QString& serialFilter);
    // The entry whose key the user renews; -1 when the user cancels. With one entry: that one.
    virtual int chooseCertificate(QWidget* parent, const QList<Pkcs11IdEntry>& entries);
};

class CSRGeneratorDlg : public QDialog {
    Q_OBJECT
public:
    explicit CSRGeneratorDlg(QWidget* parent = nullptr);
    ~CSRGeneratorDlg() override;

    // type: 0 file container, 1 active token, 2 passive token. False: the form must not be shown.
    bool setKeyStorage(int type, const QString& containerPath, const QString& password);

    QString password() const;
    // The picked-up certificate, private key and token key id (none, none, empty without a pick-up).
    // The form keeps owning them.
    void pickedKey(X509*& certificate, EVP_PKEY*& key, QString& keyId) const;
    // Frees the picked private key (a token key holds a logged-in session); the certificate stays.
    void releasePickedKey();
    // The algorithm item of an existing key; false for a key the form cannot renew.
    static bool keyAlgorithmIndex(EVP_PKEY* key, unsigned int& index);
    // The caller owns the record.
    CsrSubject* csrSubject() const;

    int keyStorageType() const { return m_keyStorageType; }
    QString containerPath() const { return m_containerPath; }
    int tokenSlot() const { return m_tokenSlot; }

    // Seams: error boxes and the keyboard state (tests replace them).
    using ErrorReporter = std::function<void(QWidget*, const QString& title, const QString& text)>;
    void setErrorReporter(ErrorReporter reporter) { m_reportError = std::move(reporter); }
    void setPickupPrompts(CsrFormPrompts* prompts) { m_prompts = prompts ? prompts : &m_defaultPrompts; }
    void setKeyboardProbe(std::unique_ptr<orvane::keyboard::KeyboardProbe> probe);
    void updateKeyboardIndicator();

public slots:
    void critical_data_edited(const QString& text);
    void DemRegisterNum_edited(const QString& text);
    void on_m_pickupFromKeyStorageButton_clicked();

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    void buildForm();
    void checkInput();
    bool bindToken();
    bool offerTokenAlgorithms(Pkcs11TokenCommunicator& token);
    // Reported: failed, and the user has been told why.
    enum PickupResult { Picked = 0, Cancelled = 1, Failed = 2, Reported = 3 };
    PickupResult pickUpFromContainer();
    PickupResult pickUpFromToken();
    void discardPicked();
    bool selectAlgorithm(unsigned int index);

    QLineEdit* m_CN;
    QLineEdit* m_O;
    QLineEdit* m_OU;
    QLineEdit* m_STREET;
    QLineEdit* m_C;
    QLineEdit* m_DemRegisterNum;
    QLineEdit* m_TIN;
    QComboBox* m_algorithm;
    QLineEdit* m_password;
    QLineEdit* m_passwordConfirmation;
    QLabel* m_language;
    QLabel* m_error;
    QPushButton* m_pickupFromKeyStorageButton;
    QPushButton* m_okButton;
    QPushButton* m_cancelButton;

    int m_keyStorageType = 0;
    QString m_containerPath;
    QString m_containerPassword;
    int m_tokenSlot = -1;
    QString m_lastDemRegisterNum;
    X509* m_pickedCertificate = nullptr;
    EVP_PKEY* m_pickedKey = nullptr;
    QString m_pickedKeyId;
    int m_timerId = 0;
    CsrFormPrompts m_defaultPrompts;
    CsrFormPrompts* m_prompts = &m_defaultPrompts;
    ErrorReporter m_reportError;
    std::unique_ptr<orvane::keyboard::KeyboardProbe> m_keyboard;
};
