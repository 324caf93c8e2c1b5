// The field-code map (CODCAMPIIMP.XML): the name of every field of every
// table, which the program hands to the record-manager component unread.
//
//   <?xml version="1.0" encoding="windows-1252"?>
//   <CodCampi>
//     <Tabella Procedura="CER" Ilin="001" Descrizione="Sostituti d'imposta" Lunghezza="1700">
//       <Campo Ilin="001" Ip="001" Codice="TIPO_REC" Pos="1" Len="1" Tipo="1" Dec="0"/>
//
// Every Campo names its table and field itself (Ilin, Ip: three digits, as
// the catalogue's combo keys), so a reader may take the Campo elements
// alone; Codice is the field's name; Pos is 1-based; Tipo is the type code
// as the vector table holds it; Dec the decimals indicator (decimals + 1).
#pragma once

#include <string>
#include <vector>

#include "proc_compile/field_list.h"

namespace zefora::proc {

// The map of all tables of `lists`, in list order, CR LF line ends.
std::string BuildFieldMap(const std::vector<FieldList>& lists);

// `text` with & < > " escaped for an XML attribute.
std::string EscapeXmlAttribute(const std::string& text);

}  // namespace zefora::proc
