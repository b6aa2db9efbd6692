-- The audit tables for SQLite (3.37 or later): STRICT tables, so a value that is not an integer
-- is refused rather than stored as text, and every ID and flag checked to the 32-bit range.
-- A row is identified by its source, its component and its message ID; the loader relies on
-- the insert of an existing row being refused.

CREATE TABLE "AuditSourceID_tb" (
  "SourceID" INTEGER NOT NULL CHECK ("SourceID" BETWEEN -2147483648 AND 2147483647),
  "SourceIDName" TEXT NOT NULL,
  PRIMARY KEY ("SourceID")
) STRICT;

CREATE TABLE "AuditComponentID_tb" (
  "SourceID" INTEGER NOT NULL CHECK ("SourceID" BETWEEN -2147483648 AND 2147483647),
  "ComponentID" INTEGER NOT NULL CHECK ("ComponentID" BETWEEN -2147483648 AND 2147483647),
  "ComponentIDName" TEXT NOT NULL,
  PRIMARY KEY ("SourceID", "ComponentID")
) STRICT;

CREATE TABLE "AuditMsg_tb" (
  "SourceID" INTEGER NOT NULL CHECK ("SourceID" BETWEEN -2147483648 AND 2147483647),
  "ComponentID" INTEGER NOT NULL CHECK ("ComponentID" BETWEEN -2147483648 AND 2147483647),
  "MsgID" INTEGER NOT NULL CHECK ("MsgID" BETWEEN -2147483648 AND 2147483647),
  "Severity" INTEGER NOT NULL CHECK ("Severity" BETWEEN -2147483648 AND 2147483647),
  "AuditMsgType" INTEGER NOT NULL CHECK ("AuditMsgType" BETWEEN -2147483648 AND 2147483647),
  "MsgText" TEXT NOT NULL,
  "SystemMsg" INTEGER NOT NULL CHECK ("SystemMsg" BETWEEN -2147483648 AND 2147483647),
  "WriteToAuditLog" INTEGER NOT NULL
    CHECK ("WriteToAuditLog" BETWEEN -2147483648 AND 2147483647),
  "WriteToEventLog" INTEGER NOT NULL
    CHECK ("WriteToEventLog" BETWEEN -2147483648 AND 2147483647),
  PRIMARY KEY ("SourceID", "ComponentID", "MsgID")
) STRICT;
