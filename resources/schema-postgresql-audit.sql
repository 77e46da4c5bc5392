-- Server-stamped audit entries. `koravex --provision` runs this after schema-postgresql.sql on an
-- empty database, and on its own (every statement may run again) on a database provisioned
-- before it, in one transaction, as the role that owns the schema.
--
-- The PCs' roles may only read the trail; they add entries through audit_append(), which runs
-- with the owner's rights, stamps each entry with the server's time, the session's database role
-- and the client's address, numbers it one above the last under the trail's advisory lock (held
-- until the transaction ends, so two PCs never link to the same entry and a rolled-back
-- transaction or a restart leaves no gap), and hashes it, number and stamps included, with an
-- HMAC under a key that only the owning role can read.

-- hmac() and gen_random_bytes(); a trusted extension, which the database's owner may create.
CREATE EXTENSION IF NOT EXISTS pgcrypto;

ALTER TABLE audit ADD COLUMN IF NOT EXISTS ServerTime text;
ALTER TABLE audit ADD COLUMN IF NOT EXISTS DbRole text;
ALTER TABLE audit ADD COLUMN IF NOT EXISTS ClientAddr text;
-- The transaction that wrote the entry: the check at commit of a change made without an entry
-- looks for it at the trail's end.
ALTER TABLE audit ADD COLUMN IF NOT EXISTS Txid bigint;

CREATE TABLE IF NOT EXISTS audit_key (
    key bytea NOT NULL
);
REVOKE ALL ON audit_key FROM PUBLIC;
INSERT INTO audit_key (key) SELECT gen_random_bytes(32) WHERE NOT EXISTS (SELECT 1 FROM audit_key);

-- The fields as the chain hashes them: each one's length in bytes, a colon and its bytes, so that
-- moving characters from one field to the next changes the hash.
CREATE OR REPLACE FUNCTION audit_entry_bytes(id bigint, prev_hash text, pc_time text, os_user text,
        admin integer, version text, event text, subject text, details text, server_time text,
        db_role text, client_addr text, txid bigint, person text, person_role text)
    RETURNS bytea LANGUAGE sql IMMUTABLE SET search_path = pg_catalog, pg_temp AS $$
    SELECT convert_to(string_agg(octet_length(f)::text || ':' || f, '' ORDER BY n), 'UTF8')
    FROM unnest(ARRAY[id::text, prev_hash, pc_time, os_user, admin::text, version, event, subject,
                      details, server_time, db_role, client_addr, txid::text, person, person_role])
         WITH ORDINALITY AS t(f, n)
$$;

-- person and person_role: who was logged in to a personal account, empty otherwise.
CREATE OR REPLACE FUNCTION audit_append(pc_time text, os_user text, admin integer, version text,
        event text, subject text, details text, person text, person_role text)
    RETURNS bigint LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
    last_id bigint;
    last_hash text;
    next_id bigint;
    stamp text := to_char(now() AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"');
    who text := session_user;
    addr text := coalesce(host(inet_client_addr()), '');
    tx bigint := txid_current();
    site_key bytea;
BEGIN
    -- "KRVXAUDT", the lock the program took itself before the server numbered the entries.
    PERFORM pg_advisory_xact_lock(5427495437988086868);
    SELECT a.id, a.Hash INTO last_id, last_hash FROM audit a ORDER BY a.id DESC LIMIT 1;
    next_id := coalesce(last_id, 0) + 1;
    last_hash := coalesce(last_hash, '');
    SELECT k.key INTO STRICT site_key FROM audit_key k;
    INSERT INTO audit (id, Time, OsUser, Admin, Version, Event, Subject, Details, PrevHash, Hash,
                       ServerTime, DbRole, ClientAddr, Txid, Person, PersonRole)
    VALUES (next_id, pc_time, os_user, admin, version, event, subject, details, last_hash,
            'server:' || encode(hmac(audit_entry_bytes(next_id, last_hash, pc_time, os_user, admin, version,
                                                       event, subject, details, stamp, who, addr, tx,
                                                       coalesce(person, ''), coalesce(person_role, '')),
                                     site_key, 'sha256'), 'hex'),
            stamp, who, addr, tx, coalesce(person, ''), coalesce(person_role, ''));
    RETURN next_id;
END;
$$;

-- The server's part of a verification: how many server-stamped entries there are and the first
-- one whose keyed hash does not match its fields (0: none). The links are checked by the reader.
CREATE OR REPLACE FUNCTION audit_verify_server(OUT checked bigint, OUT first_broken bigint)
    LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
    SELECT count(*),
           coalesce(min(a.id) FILTER (WHERE a.Hash IS DISTINCT FROM
               'server:' || encode(hmac(audit_entry_bytes(a.id, a.PrevHash, a.Time, a.OsUser, a.Admin, a.Version,
                                                          a.Event, a.Subject, a.Details, a.ServerTime, a.DbRole,
                                                          a.ClientAddr, a.Txid, a.Person, a.PersonRole),
                                        k.key, 'sha256'), 'hex')), 0)
    FROM audit a CROSS JOIN audit_key k
    WHERE a.Hash LIKE 'server:%'
$$;

REVOKE ALL ON FUNCTION audit_append(text, text, integer, text, text, text, text, text, text) FROM PUBLIC;
REVOKE ALL ON FUNCTION audit_verify_server() FROM PUBLIC;
-- Every role that may connect may add an entry, stamped with its own name, and verify.
GRANT EXECUTE ON FUNCTION audit_append(text, text, integer, text, text, text, text, text, text) TO PUBLIC;
GRANT EXECUTE ON FUNCTION audit_verify_server() TO PUBLIC;

-- Changes to the records, users, programs and plans made without an entry (by psql or another
-- tool, under any role): each statement notes its table, kind and rows for its transaction, and
-- at commit a transaction that added no entry of its own through audit_append() gets one
-- "changed outside the program" entry per table and kind, stamped like any other.
CREATE TABLE IF NOT EXISTS audit_pending (
    txid  bigint NOT NULL,
    tab   text NOT NULL,
    op    text NOT NULL,
    rows  bigint NOT NULL,
    shown text NOT NULL,
    PRIMARY KEY (txid, tab, op)
);
REVOKE ALL ON audit_pending FROM PUBLIC;

CREATE OR REPLACE FUNCTION audit_note_change()
    RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
    tx bigint := txid_current();
    tab_name text := regexp_replace(TG_TABLE_NAME, '_rows$', '');
    n bigint;
    shown text;
BEGIN
    IF TG_OP = 'DELETE' THEN
        SELECT count(*) INTO n FROM old_rows;
    ELSE
        SELECT count(*) INTO n FROM new_rows;
    END IF;
    IF n = 0 THEN
        RETURN NULL;
    END IF;
    UPDATE audit_pending p SET rows = p.rows + n WHERE p.txid = tx AND p.tab = tab_name AND p.op = TG_OP;
    IF NOT FOUND THEN
        -- The first rows, as the History shows a row: enough to find them, not a copy of a bulk load.
        IF TG_OP = 'DELETE' THEN
            SELECT string_agg(r::text, '; ') INTO shown FROM (SELECT o AS r FROM old_rows o LIMIT 5) s;
        ELSE
            SELECT string_agg(r::text, '; ') INTO shown FROM (SELECT w AS r FROM new_rows w LIMIT 5) s;
        END IF;
        INSERT INTO audit_pending (txid, tab, op, rows, shown) VALUES (tx, tab_name, TG_OP, n, coalesce(shown, ''));
    END IF;
    RETURN NULL;
END;
$$;

CREATE OR REPLACE FUNCTION audit_check_pending()
    RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
    tx bigint := txid_current();
    p record;
BEGIN
    IF NOT EXISTS (SELECT 1 FROM audit_pending WHERE txid = tx) THEN
        RETURN NULL;  -- the transaction's first check dealt with every table
    END IF;
    PERFORM pg_advisory_xact_lock(5427495437988086868);
    -- Under the lock a transaction's own entries are the trail's last ones: added through
    -- audit_append(), or written directly by the owning role (--copy-to-server copies a trail).
    IF NOT EXISTS (SELECT 1 FROM (SELECT a.Txid, a.xmin FROM audit a ORDER BY a.id DESC LIMIT 1) l
                   WHERE l.Txid = tx OR l.xmin::text = (tx % 4294967296)::text) THEN
        FOR p IN SELECT * FROM audit_pending WHERE txid = tx ORDER BY tab, op LOOP
            PERFORM audit_append(to_char(now() AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"'), '', 0, '',
                                 'changed outside the program', p.tab,
                                 jsonb_build_object('table', p.tab, 'operation', lower(p.op), 'rows', p.rows,
                                                   'first rows', p.shown)::text, '', '');
        END LOOP;
    END IF;
    DELETE FROM audit_pending WHERE txid = tx;
    RETURN NULL;
END;
$$;

DROP TRIGGER IF EXISTS audit_pending_check ON audit_pending;
CREATE CONSTRAINT TRIGGER audit_pending_check AFTER INSERT ON audit_pending
    DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION audit_check_pending();

DO $$
DECLARE
    t text;
BEGIN
    FOREACH t IN ARRAY ARRAY['value', 'userid_rows', 'program_rows', 'plan_rows'] LOOP
        EXECUTE format('DROP TRIGGER IF EXISTS %I ON %I', t || '_noted_insert', t);
        EXECUTE format('DROP TRIGGER IF EXISTS %I ON %I', t || '_noted_update', t);
        EXECUTE format('DROP TRIGGER IF EXISTS %I ON %I', t || '_noted_delete', t);
        EXECUTE format('CREATE TRIGGER %I AFTER INSERT ON %I REFERENCING NEW TABLE AS new_rows '
                       'FOR EACH STATEMENT EXECUTE FUNCTION audit_note_change()', t || '_noted_insert', t);
        EXECUTE format('CREATE TRIGGER %I AFTER UPDATE ON %I REFERENCING NEW TABLE AS new_rows '
                       'FOR EACH STATEMENT EXECUTE FUNCTION audit_note_change()', t || '_noted_update', t);
        EXECUTE format('CREATE TRIGGER %I AFTER DELETE ON %I REFERENCING OLD TABLE AS old_rows '
                       'FOR EACH STATEMENT EXECUTE FUNCTION audit_note_change()', t || '_noted_delete', t);
    END LOOP;
END;
$$;

-- Rights that would let a PC role write history, lock every PC out or read the key (the least-rights
-- recipe once granted them on every table) are taken back from every role but the owner, at
-- every provisioning (only the grants the owner made; a superuser's stay).
DO $$
DECLARE
    r record;
BEGIN
    FOR r IN SELECT DISTINCT c.relname AS tab,
                    CASE WHEN g.grantee = 0 THEN 'PUBLIC' ELSE g.grantee::regrole::text END AS who
             FROM pg_class c CROSS JOIN LATERAL aclexplode(c.relacl) g
             WHERE c.relnamespace = 'public'::regnamespace
               AND c.relname IN ('audit', 'audit_key', 'audit_pending', 'koravex_schema')
               AND g.grantee <> c.relowner
    LOOP
        IF r.tab IN ('audit_key', 'audit_pending') THEN
            EXECUTE format('REVOKE ALL ON %I FROM %s', r.tab, r.who);
        ELSE
            EXECUTE format('REVOKE INSERT, UPDATE, DELETE, TRUNCATE, REFERENCES, TRIGGER ON %I FROM %s', r.tab, r.who);
        END IF;
    END LOOP;
END;
$$;
