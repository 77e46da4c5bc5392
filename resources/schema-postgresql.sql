-- KORAVEX data store on a PostgreSQL server. `koravex --provision` runs it, in one transaction,
-- on an empty database only. Same tables and columns as schema.sql, in the same order.
--
-- Readers address rows by position (a program's number is its row position), and a plain
-- "select *" must return rows in insertion order. A server table returns rows in whatever order
-- its pages hold them, and an update moves a row, so each positional table keeps its rows in a
-- base table with a hidden insertion sequence and the program reads and writes it through a
-- view of the same name as the local table, ordered by that sequence. Such a view stays
-- updatable: inserts, updates and deletes go through to the base table.

CREATE TABLE koravex_schema (
    version integer NOT NULL
);
INSERT INTO koravex_schema (version) VALUES (1);

-- Test records. The meter stores numbers in PlanName and Prog, while a correction on the record
-- page writes the text chosen in its list (a plan's name), so both columns keep text, as data.db
-- does. The record identity is unique, so two PCs uploading the same meter's records at
-- the same moment store each record once: the insert skips a row that already exists.
CREATE TABLE value (
    vindex   bigint,
    UserID   text,
    PlanName text,
    Prog     text,
    Location text,
    Surface  text,
    Result   integer,
    RLU      bigint,
    Lower_ID integer,
    Upper_ID integer,
    TestTime text,
    TestDate text,
    Notes    text,
    CONSTRAINT value_identity UNIQUE (vindex, TestDate, TestTime)
);
-- Chronological listing of the record page.
CREATE INDEX value_chronology ON value (TestDate, TestTime);
-- The record page's filters compare without regard to case.
CREATE INDEX value_location ON value (lower(Location), TestDate, TestTime);
CREATE INDEX value_user ON value (lower(UserID), TestDate, TestTime);
CREATE INDEX value_plan ON value (PlanName, TestDate, TestTime);

CREATE TABLE userid_rows (
    seq   bigserial PRIMARY KEY,
    Name  text,
    Notes text
);
CREATE VIEW userid AS SELECT Name, Notes FROM userid_rows ORDER BY seq;

-- Limits keep the digits exactly as typed (leading zeros included), hence text.
CREATE TABLE program_rows (
    seq      bigserial PRIMARY KEY,
    Location text,
    Surface  text,
    Lower_ID text,
    Upper_ID text,
    Notes    text
);
CREATE VIEW program AS SELECT Location, Surface, Lower_ID, Upper_ID, Notes FROM program_rows ORDER BY seq;

CREATE TABLE plan_rows (
    seq      bigserial PRIMARY KEY,
    Name     text,
    Programs text
);
CREATE VIEW plan AS SELECT Name, Programs FROM plan_rows ORDER BY seq;

-- The audit trail: one row per change of the records or of the meter's configuration, written in
-- the same transaction as the change. Hash covers PrevHash (the previous entry's Hash) and this
-- entry's fields, so an entry edited, removed or inserted by another tool breaks the chain. The
-- program only inserts: the triggers refuse every change and removal (TRUNCATE included), so
-- another client has to drop them first. A PC appending takes the advisory transaction lock of
-- the trail before reading the chain's end and numbers its entry one above it, so two PCs never
-- link to the same entry and a rolled-back transaction, a crash or a fail-over leaves no gap (the
-- column's sequence is no longer used for new entries).
CREATE TABLE audit (
    id       bigserial PRIMARY KEY,
    Time     text NOT NULL,
    OsUser   text NOT NULL,
    Admin    integer NOT NULL,
    Version  text NOT NULL,
    Event    text NOT NULL,
    Subject  text NOT NULL,
    Details  text NOT NULL,
    PrevHash text NOT NULL,
    Hash     text NOT NULL
);
-- The History window's date range and a record's own history.
CREATE INDEX audit_time ON audit (Time);
CREATE INDEX audit_subject ON audit (Subject);
CREATE FUNCTION audit_refuse_change() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
    IF TG_OP = 'UPDATE' THEN
        RAISE EXCEPTION 'audit entries cannot be changed';
    END IF;
    RAISE EXCEPTION 'audit entries cannot be removed';
END;
$$;
CREATE TRIGGER audit_no_change BEFORE UPDATE OR DELETE ON audit
    FOR EACH ROW EXECUTE FUNCTION audit_refuse_change();
CREATE TRIGGER audit_no_truncate BEFORE TRUNCATE ON audit
    FOR EACH STATEMENT EXECUTE FUNCTION audit_refuse_change();
-- The person logged in to a personal account and that account's role; empty in shared mode.
-- Added this way so that `koravex --provision` adds them to a database provisioned before them.
ALTER TABLE audit ADD COLUMN IF NOT EXISTS Person text NOT NULL DEFAULT '';
ALTER TABLE audit ADD COLUMN IF NOT EXISTS PersonRole text NOT NULL DEFAULT '';

-- Records deleted on any PC, by their identity on the meter (serial, date, time), with when and by
-- whom: no PC's synchronisation stores them again while a meter still holds them. The full record
-- stays in its "record deleted" audit entry. `koravex --provision` adds this table to a database
-- provisioned before it existed.
CREATE TABLE deleted_record (
    vindex    bigint NOT NULL,
    TestDate  text NOT NULL,
    TestTime  text NOT NULL,
    DeletedAt text NOT NULL,
    DeletedBy text NOT NULL,
    Admin     integer NOT NULL,
    PRIMARY KEY (vindex, TestDate, TestTime)
);

-- Personal accounts (setting accounts=personal), shared by every PC of the database. The password
-- is kept only as a salted PBKDF2 hash ("pbkdf2-sha256:<iterations>:<salt hex>:<key hex>").
-- Accounts are disabled, never removed: the trail names them. Names are unique without regard to
-- case. `koravex --provision` adds this table to a database provisioned before it existed.
CREATE TABLE account (
    Name              text NOT NULL PRIMARY KEY,
    Role              text NOT NULL,
    PasswordHash      text NOT NULL,
    Enabled           integer NOT NULL,
    FailedAttempts    integer NOT NULL,
    PasswordChangedAt text NOT NULL,
    MustChange        integer NOT NULL
);

-- Follow-ups of failed tests: one per failed record (its identity on the meter), with a copy of
-- what the record said, the action taken, the retest (the next record at the same test point) and
-- the closing. Version grows with every change: a PC recording an action on a follow-up that
-- another PC changed meanwhile is refused, not silently overwritten. `koravex --provision` adds
-- this table and its indexes to a database provisioned before they existed.
CREATE TABLE followup (
    id           bigserial PRIMARY KEY,
    vindex       bigint NOT NULL,
    TestDate     text NOT NULL,
    TestTime     text NOT NULL,
    UserID       text,
    PlanName     text,
    Location     text NOT NULL,
    Surface      text NOT NULL,
    Result       integer,
    RLU          bigint,
    Lower_ID     integer,
    Upper_ID     integer,
    OpenedAt     text NOT NULL,
    OpenedBy     text NOT NULL,
    Previous     bigint,
    InARow       integer NOT NULL DEFAULT 1,
    ActionTaken  text NOT NULL DEFAULT '',
    ActionText   text NOT NULL DEFAULT '',
    ActionBy     text NOT NULL DEFAULT '',
    ActionAt     text NOT NULL DEFAULT '',
    RetestVindex bigint,
    RetestDate   text,
    RetestTime   text,
    RetestRLU    bigint,
    RetestResult integer,
    Status       integer NOT NULL DEFAULT 0,
    Settled      integer NOT NULL DEFAULT 0,
    ClosedBy     text NOT NULL DEFAULT '',
    ClosedAt     text NOT NULL DEFAULT '',
    Version      bigint NOT NULL DEFAULT 1,
    UNIQUE (vindex, TestDate, TestTime)
);
CREATE INDEX IF NOT EXISTS followup_listing ON followup (Settled, TestDate, TestTime);
CREATE INDEX IF NOT EXISTS followup_waiting ON followup (Location, Surface, TestDate, TestTime) WHERE RetestDate IS NULL;
-- The window's location filter and its list of locations.
CREATE INDEX IF NOT EXISTS followup_location ON followup (Location, Settled, TestDate, TestTime);
-- The status bar's count of overdue follow-ups: those without an action, by age.
CREATE INDEX IF NOT EXISTS followup_unacted ON followup (TestDate, TestTime) WHERE Settled = 0 AND ActionTaken = '';

-- The meter's built-in test points: row k is test point 5001 + k.
CREATE TABLE template_cn_rows (
    seq      bigserial PRIMARY KEY,
    Location text,
    Surface  text
);
CREATE VIEW template_cn AS SELECT Location, Surface FROM template_cn_rows ORDER BY seq;

CREATE TABLE template_en_rows (
    seq      bigserial PRIMARY KEY,
    Location text,
    Surface  text
);
CREATE VIEW template_en AS SELECT Location, Surface FROM template_en_rows ORDER BY seq;

INSERT INTO template_cn (Location, Surface) VALUES
    ('地漏', '格栅表面'),
    ('砧板', '切割面'),
    ('传送带', '带面'),
    ('洗手池', '水龙头把手'),
    ('冷藏库', '门把手'),
    ('操作台', '不锈钢台面'),
    ('切片机', '刀片'),
    ('灌装机', '灌装嘴'),
    ('员工手部', '手掌'),
    ('餐具', '内表面');

INSERT INTO template_en (Location, Surface) VALUES
    ('Floor drain', 'Grate surface'),
    ('Cutting board', 'Cutting face'),
    ('Conveyor belt', 'Belt surface'),
    ('Hand-wash sink', 'Tap handle'),
    ('Cold room', 'Door handle'),
    ('Work table', 'Stainless top'),
    ('Slicer', 'Blade'),
    ('Filling machine', 'Filling nozzle'),
    ('Staff hands', 'Palm'),
    ('Tableware', 'Inner surface');
