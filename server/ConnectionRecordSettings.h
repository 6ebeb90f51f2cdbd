// How the connection records are kept in the settings file: the section "connection_manager"
// holds "count" and, per record i, the keys "connection.<i>.server", ".type", ".base_dir" and,
// for remote servers, ".ftp_server", ".ftp_port", ".ftp_protocol" and the enciphered account.
// Beside them, "file_folder.count" and per answer j "file_folder.<j>.base" (the site key of pages
// opened from files) and "file_folder.<j>.allowed" (1 or 0).
#pragma once

#include <string>
#include <vector>

class CSettings;
class CConnectionTypeManager;

// Adds the stored records to the manager (or updates those it holds); nothing is removed.
// Loading stops at the first record without a name; records of another type than "local" or
// "ftp" are skipped. A stored port outside 1..65535 (0 is the protocol's default) is not used:
// the record gets the protocol's default, with a line in replaced (when given). The answers on
// file folders are added the same way; an answer without a readable flag counts as refused.
void LoadConnectionRecords(CSettings& settings, CConnectionTypeManager& manager,
                           std::vector<std::string>* replaced = nullptr);
// Replaces the section with the manager's records and answers, in order. The account is written, enciphered,
// only for records that remember it.
void SaveConnectionRecords(CSettings& settings, const CConnectionTypeManager& manager);
