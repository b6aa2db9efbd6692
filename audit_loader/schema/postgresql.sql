-- The audit tables for PostgreSQL. A row is identified by its source, its component and its
-- message ID; the loader relies on the insert of an existing row being refused.

CREATE TABLE "AuditSourceID_tb" (
  "SourceID" integer NOT NULL,
  "SourceIDName" text NOT NULL,
  PRIMARY KEY ("SourceID")
);

CREATE TABLE "AuditComponentID_tb" (
  "SourceID" integer NOT NULL,
  "ComponentID" integer NOT NULL,
  "ComponentIDName" text NOT NULL,
  PRIMARY KEY ("SourceID", "ComponentID")
);

CREATE TABLE "AuditMsg_tb" (
  "SourceID" integer NOT NULL,
  "ComponentID" integer NOT NULL,
  "MsgID" integer NOT NULL,
  "Severity" integer NOT NULL,
  "AuditMsgType" integer NOT NULL,
  "MsgText" text NOT NULL,
  "SystemMsg" integer NOT NULL,
  "WriteToAuditLog" integer NOT NULL,
  "WriteToEventLog" integer NOT NULL,
  PRIMARY KEY ("SourceID", "ComponentID", "MsgID")
);
