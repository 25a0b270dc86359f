/*
 * Reads the user's identifier and account name through the primary services' settings into
 * members, which termination leaves as they are.
 */
#include "User.hpp"

#include "PrimaryServices.hpp"
#include "Settings.hpp"

namespace Ovl
{
	bool
	User::onInitialize ()
	{
		auto & settings = m_primaryServices.settings();

		m_identifier = settings.getOrSetDefault< uint64_t >(UserIDKey, DefaultUserID);
		m_accountName = settings.getOrSetDefault< std::string >(UserAccountNameKey, DefaultUserAccountName);

		return true;
	}

	bool
	User::onTerminate ()
	{
		return true;
	}
}
