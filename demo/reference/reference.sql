-- The reference tables of the demo installation: nations, INPS offices and
-- INAIL offices, which the import of withholding agents looks descriptions
-- up in. The rows are a small sample for the demo, not the official lists.
--
-- Built into the SQLite database Riferimento.sqlite by the build
-- (demo/reference/CMakeLists.txt). The same file loads into PostgreSQL
-- (psql -f reference.sql) or MariaDB (mariadb < reference.sql): see
-- docs/sql.md. UTF-8 text.
--
-- Codes are stored as the look-ups send them: nations as three digits with
-- leading zeros, INPS offices right-justified in 4 characters, INAIL
-- offices right-justified in 5 characters (blank-padded on the left).

BEGIN;

CREATE TABLE T149Nazioni (
  PK_CodiceNaz      VARCHAR(3)  NOT NULL PRIMARY KEY,
  T149_Descrizione  VARCHAR(40)
);

INSERT INTO T149Nazioni (PK_CodiceNaz, T149_Descrizione) VALUES
  ('001', 'AFGHANISTAN'),
  ('002', 'ALBANIA'),
  ('003', 'ALGERIA'),
  ('004', 'ANDORRA'),
  ('029', 'FRANCIA'),
  ('031', 'REGNO UNITO'),
  ('032', 'GRECIA'),
  ('067', 'SPAGNA'),
  ('069', 'STATI UNITI D''AMERICA'),
  ('071', 'SVIZZERA'),
  ('093', 'CITTÀ DEL VATICANO'),
  ('094', 'GERMANIA');

CREATE TABLE T248CodiciSediInps (
  PK_CodiceSede         VARCHAR(4)  NOT NULL PRIMARY KEY,
  T248_DescrizioneSede  VARCHAR(40)
);

INSERT INTO T248CodiciSediInps (PK_CodiceSede, T248_DescrizioneSede) VALUES
  ('1300', 'MILANO'),
  ('1200', 'TORINO'),
  ('4900', 'FIRENZE'),
  ('5100', 'NAPOLI'),
  ('7001', 'ROMA'),
  ('8100', 'PALERMO'),
  ('3100', 'BOLOGNA'),
  ('1500', 'GENOVA'),
  ('2700', 'VENEZIA'),
  ('2800', 'VERONA'),
  ('6100', 'BARI'),
  ('8300', 'CATANIA'),
  ('2600', 'PADOVA'),
  ('2900', 'TRIESTE'),
  ('1700', 'BRESCIA'),
  ('3300', 'PARMA'),
  ('4700', 'PERUGIA'),
  ('9100', 'CAGLIARI'),
  ('4500', 'ANCONA'),
  ('5300', 'SALERNO'),
  ('6500', 'LECCE'),
  ('2200', 'TRENTO');

CREATE TABLE T185SediINAIL (
  PK_CodiceSede  VARCHAR(5)  NOT NULL PRIMARY KEY,
  T185_Nome      VARCHAR(40)
);

INSERT INTO T185SediINAIL (PK_CodiceSede, T185_Nome) VALUES
  ('    5', 'SEDE DI PROVA'),
  ('30100', 'FIRENZE'),
  ('41100', 'NAPOLI'),
  ('91100', 'ROMA'),
  ('11100', 'MILANO'),
  ('12100', 'TORINO'),
  ('21100', 'BOLOGNA'),
  ('13100', 'GENOVA'),
  ('61100', 'PALERMO'),
  ('22100', 'VENEZIA'),
  ('23100', 'VERONA'),
  ('51100', 'BARI'),
  ('62100', 'CATANIA'),
  ('24100', 'PADOVA'),
  ('25100', 'TRIESTE'),
  ('14100', 'BRESCIA'),
  ('26100', 'PARMA'),
  ('32100', 'PERUGIA'),
  ('71100', 'CAGLIARI'),
  ('33100', 'ANCONA'),
  ('42100', 'SALERNO'),
  ('52100', 'LECCE'),
  ('27100', 'TRENTO');

COMMIT;
