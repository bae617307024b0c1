// The six-language message catalogue and its lookup.
#include "i18n/catalogue.h"

namespace {

// Catalogue texts, one row per MessageKey in key order, exact as shown to the user (trailing spaces included).
// Columns: EN, FR, IT, DE, PO, ES (the LanguageIndex order).
const char16_t* const kMessageTexts[MSG_KEY_COUNT][kLanguageCount] = {
    // MSG_WAITING_CONNECTION
    {u"Waiting connection...", u"Attente connection...", u"Attesa connessione...",
     u"Warte auf Verbindung...", u"Oczekujące połączenie...", u"Atendiendo conexion..."},
    // MSG_HARDWARE_CONNECTED
    {u"Hardware connected", u"Matériel connecté", u"Hardware connesso", u"Hardware vebunden",
     u"Urządzenie podłączone", u"Unidad conectada"},
    // MSG_CONFIGURATION_ERROR
    {u"Configuration Error", u"Erreur Configuration", u"Errore di configurazione", u"Konfigurationsfehler",
     u"Błąd konfiguracji", u"Error de configuracion"},
    // MSG_UPGRADE_TO_RELEASE
    {u"upgrade to release ", u"mise à jour en version ", u"Upgrade disponibile ", u"Upgrade verfügbar ",
     u"Dostępna wersja oprog. ", u"Actualizar a la version "},
    // MSG_WRITE_ERROR
    {u"write error !", u"erreur écriture !", u"Errore di scrittura !", u"Schreibfehler !", u"Błąd zapisu !",
     u"Error de copia !"},
    // MSG_VERIFICATION_ERROR
    {u"verification error !", u"erreur vérification !", u"Errore di verfica !", u"Prüfungsfehler !",
     u"Błąd weryfikacji !", u"Compruebe error !"},
    // MSG_VERIFYING
    {u"verifying...", u"vérification...", u"verifica...", u"Überprüfung...", u"weryffikacja...",
     u"Comprobar..."},
    // MSG_REBOOTING
    {u"Rebooting...", u"Redémarrage...", u"Riavvio...", u"Neustart...", u"Ponowny start...",
     u"Reiniciar..."},
    // MSG_FREQUENCY
    {u"Freq. (kHz) :", u"Fréq. (kHz) :", u"Freq. (kHz) :", u"Freq. (kHz) :", u"Czest. (khz):",
     u"Frec. (khz) :"},
    // MSG_TS_ID
    {u"TS Id. :", u"TS Id. :", u"TS Id. :", u"TS. Id. :", u"TS. Id. :", u"TS Id. :"},
    // MSG_MODE
    {u"Mode :", u"Mode :", u"Modo :", u"Modus :", u"Tryb :", u"Moda :"},
    // MSG_CONSTELLATION
    {u"Const. :", u"Const. :", u"Const. :", u"Konst. :", u"Konst. :", u"Const. :"},
    // MSG_BANDWIDTH
    {u"Bandwidth :", u"L. Bande :", u"Banda :", u"Bandbreite :", u"Pasmo :", u"Banda :"},
    // MSG_FEC
    {u"F.E.C. :", u"F.E.C. :", u"F.E.C. :", u"F.E.C. :", u"F.E.C. :", u"F.E.C. :"},
    // MSG_GUARD_INTERVAL
    {u"Guard Int. :", u"Int. Garde :", u"Int. guardia :", u"Guard Int. :", u"G. Interwal :",
     u"Int. Guarde :"},
    // MSG_LEVEL_ATTENUATION
    {u"Level Att. :", u"Niveau Att. :", u"Att. Livello :", u"Pegelsteller :", u"TLum. :", u"Att. nivel :"},
    // MSG_NETWORK
    {u"Network", u"Réseau", u"Rete", u"Netzwerk", u"Sieć", u"Red"},
    // MSG_ORIGINAL_ID
    {u"Original Id. :", u"Original Id. :", u"Original Id. :", u"Original Id. :", u"Original Id. :",
     u"Original Id. :"},
    // MSG_ID
    {u"Id. :", u"Id. :", u"Id. :", u"Id. :", u"Id. :", u"Id. :"},
    // MSG_NAME
    {u"Name :", u"Nom :", u"Nome :", u"Name :", u"Nazwa :", u"Nombre :"},
    // MSG_SERVICE
    {u"Service", u"Programme", u"Programma", u"Service", u"Program", u"Programa :"},
    // MSG_LCN_ID
    {u"Id. LCN :", u"LCN Id. :", u"LCN Id. :", u"LCN Id. :", u"LCN Id. :", u"LCN Id. :"},
    // MSG_LCN
    {u"LCN :", u"LCN :", u"LCN :", u"LCN :", u"LCN :", u"LCN :"},
    // MSG_HD_LCN
    {u"HD LCN :", u"HD LCN :", u"HD LCN :", u"HD LCN :", u"HD LCN :", u"HD LCN :"},
    // MSG_PMT_PID
    {u"PMT PID :", u"PMT PID :", u"PMT PID :", u"PMT PID :", u"PMT PID :", u"PMT PID :"},
    // MSG_VIDEO_PID
    {u"Video PID:", u"Vidéo PID :", u"Video PID :", u"Video PID :", u"Video PID :", u"Video PID :"},
    // MSG_AUDIO_PID
    {u"Audio PID :", u"Audio PID :", u"Audio PID :", u"Audio PID :", u"Audio PID :", u"Audio PID :"},
    // MSG_SYMBOL_RATE
    {u"Sym. Rate :", u"Débit Sym. :", u"Sym. Rate :", u"Sym. Rate :", u"Szykosc symb. :", u"Sym. Rate :"},
    // MSG_ADDRESS
    {u"Address :", u"Adresse :", u"Indirizzo :", u"Adresse :", u"Adres :", u"Direccion :"},
    // MSG_PORT
    {u"Port :", u"Port :", u"Port :", u"Port :", u"Port :", u"Puerto :"},
    // MSG_HALF_FRAME
    {u"1/2 frame", u"1/2 trame", u"1/2 Frame", u"1/2 bild", u"1/2 Ramek", u"1/2 marco"},
    // MSG_HDMI_PCM_VOLUME
    {u"HDMI-PCM Volume :", u"Volume HDMI-PCM :", u"Volume HDMI-PCM :", u"HDMI-PCM volumen :",
     u"Wart. audio HDMI-PCM :", u"HDMI-PCM volumen :"},
    // MSG_ALLOW_VBR
    {u"Allow VBR", u"Autor. VBR", u"Autor. VBR", u"Ermacht. VBR", u"Autor. VBR", u"Autor. VBR"},
    // MSG_EIT_NAME
    {u"Name :", u"Nom :", u"Nome :", u"Name :", u"Nazwa :", u"Nombre :"},
    // MSG_EIT_TEXT
    {u"Text :", u"Texte :", u"Testo :", u"Text :", u"Tekst :", u"Texto :"},
    // MSG_WAIT_NO_POWER_OFF
    {u"WAIT. DO NOT POWER OFF...", u"ATTENDRE. Ne pas mettre hors tension...",
     u"ATTENDERE. Non spegnere l'unità...", u"WARTEN. Das gerät nicht vomnets nehmen...",
     u"CZEKAJ. Nie wyłączaj zasilania...", u"ESPERE. No desconecte el equipo de la corriente..."},
};

}  // namespace

std::u16string GetMessageText(MessageKey key, int language) {
  // Keys are constants and the language comes only from the six codes; anything else is a
  // programming error, answered with an empty text rather than a read outside the table.
  if (key < 0 || key >= MSG_KEY_COUNT || language < 0 || language >= kLanguageCount) return {};
  return kMessageTexts[key][language];
}

