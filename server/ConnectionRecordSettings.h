// How the connection records are kept in the settings file: the section "connection_manager"
// holds "count" and, per record i, the keys "connection.<i>.server", ".type", ".base_dir" and,
// for remote servers, ".ftp_server", ".ftp_port", ".ftp_protocol" and the enciphered account.
#pragma once

class CSettings;
class CConnectionTypeManager;

// Adds the stored records to the manager (or updates those it holds); nothing is removed.
// Loading stops at the first record without a name; records of another type than "local" or
// "ftp" are skipped.
void LoadConnectionRecords(CSettings& settings, CConnectionTypeManager& manager);
// Replaces the section with the manager's records, in order. The account is written, enciphered,
// only for records that remember it.
void SaveConnectionRecords(CSettings& settings, const CConnectionTypeManager& manager);
