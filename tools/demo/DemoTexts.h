/*
 * Supplies the fixed wording that generated firmware embeds. Display messages form a table with
 * one row per message and one column per language, and the language codes share the column order,
 * so one index selects both. Boot messages are a separate list in English only, which the boot
 * section builder writes after its code in the order given. Any change of wording or order changes
 * the generated bytes.
 */
#pragma once

// Texts of the machine's display, in the languages the demo firmware carries.

#include <array>
#include <cstddef>
#include <string_view>

namespace fernwick::demo {

// Sizes both the code list and every message row. When it grows, each row needs a new text: a row
// left short still compiles and ends in an empty text, while a row with too many texts does not
// compile.
inline constexpr size_t kLanguageCount = 6;
// The position here is the column in kMessages: index 1 is DE, so kMessages[14][1] is "Knopfloch".
// Reordering the codes without the columns would label texts with the wrong language.
inline constexpr std::array<std::string_view, kLanguageCount> kLanguageCodes{"EN", "DE", "FR",
                                                                             "IT", "ES", "NL"};

using MessageRow = std::array<std::string_view, kLanguageCount>;
// The texts are plain ASCII, with umlauts spelled out (ae, ue) and accents dropped, so one
// character is one byte. New texts should keep to this. The row count is explicit: a new row needs
// it raised, and a count set too high adds rows of empty texts.
inline constexpr std::array<MessageRow, 20> kMessages{{
    {"Lower the presser foot", "Naehfuss absenken", "Abaissez le pied presseur",
     "Abbassare il piedino", "Baje el prensatelas", "Laat de persvoet zakken"},
    {"Raise the presser foot", "Naehfuss anheben", "Relevez le pied presseur", "Alzare il piedino",
     "Suba el prensatelas", "Zet de persvoet omhoog"},
    {"Upper thread is broken", "Oberfaden gerissen", "Le fil superieur est casse",
     "Filo superiore rotto", "Hilo superior roto", "Bovendraad is gebroken"},
    {"Bobbin thread is running low", "Unterfaden geht zu Ende", "Fil de canette presque epuise",
     "Filo della spolina in esaurimento", "Queda poco hilo en la canilla", "Onderdraad raakt op"},
    {"Embroidery unit not attached", "Stickmodul nicht angeschlossen",
     "Module de broderie non installe", "Unita di ricamo non collegata",
     "Unidad de bordado no conectada", "Borduureenheid niet aangesloten"},
    {"Pattern is too large for the hoop", "Muster ist zu gross fuer den Rahmen",
     "Motif trop grand pour le cadre", "Disegno troppo grande per il telaio",
     "Diseno demasiado grande para el bastidor", "Patroon te groot voor het borduurraam"},
    {"Remove the hoop", "Stickrahmen entfernen", "Retirez le cadre", "Rimuovere il telaio",
     "Retire el bastidor", "Verwijder het borduurraam"},
    {"Main motor overloaded", "Hauptmotor ueberlastet", "Moteur principal surcharge",
     "Motore principale sovraccarico", "Motor principal sobrecargado", "Hoofdmotor overbelast"},
    {"Needle is not in the up position", "Nadel steht nicht oben",
     "L'aiguille n'est pas en position haute", "L'ago non e in posizione alta",
     "La aguja no esta arriba", "Naald staat niet omhoog"},
    {"Bobbin winder is engaged", "Spuler ist eingeschaltet", "Le bobineur est engage",
     "Il filarello e inserito", "El devanador esta activado", "Spoelwinder is ingeschakeld"},
    {"Change thread colour", "Garnfarbe wechseln", "Changez la couleur du fil",
     "Cambiare il colore del filo", "Cambie el color del hilo", "Wissel van garenkleur"},
    {"Stitch width", "Stichbreite", "Largeur de point", "Larghezza punto", "Ancho de puntada",
     "Steekbreedte"},
    {"Stitch length", "Stichlaenge", "Longueur de point", "Lunghezza punto", "Largo de puntada",
     "Steeklengte"},
    {"Thread tension", "Fadenspannung", "Tension du fil", "Tensione del filo", "Tension del hilo",
     "Draadspanning"},
    {"Buttonhole", "Knopfloch", "Boutonniere", "Asola", "Ojal", "Knoopsgat"},
    {"Settings", "Einstellungen", "Reglages", "Impostazioni", "Ajustes", "Instellingen"},
    {"Memory is full", "Speicher ist voll", "La memoire est pleine", "Memoria piena",
     "Memoria llena", "Geheugen is vol"},
    {"Cannot read the file", "Datei kann nicht gelesen werden", "Lecture du fichier impossible",
     "Impossibile leggere il file", "No se puede leer el archivo",
     "Bestand kan niet worden gelezen"},
    {"Feed dogs are lowered", "Transporteur ist versenkt", "Les griffes sont abaissees",
     "Griffa abbassata", "Dientes de arrastre bajados", "Transporteur is verzonken"},
    {"Please wait", "Bitte warten", "Veuillez patienter", "Attendere prego", "Espere por favor",
     "Even geduld"},
}};

// BuildBootSection writes these one after another, so a longer text moves those after it. Both
// load files carry that section and change together.
inline constexpr std::array<std::string_view, 10> kBootMessages{
    "Boot loader",
    "Checking flash",
    "Flash erase error",
    "Flash write error",
    "Checksum error in application",
    "Waiting for update over USB",
    "Reading update stick",
    "Insert the update stick",
    "Update complete, restart the machine",
    "No application found",
};

} // namespace fernwick::demo
