#pragma once

#include <cstdint>
#include <string>

#include "ServiceInterface.hpp"

namespace Ovl
{
	class PrimaryServices;

	/** @brief The setting of the user's identifier and its default. */
	static constexpr auto UserIDKey{"Core/User/ID"};
	static constexpr uint64_t DefaultUserID{0};

	/** @brief The setting of the user's account name and its default. */
	static constexpr auto UserAccountNameKey{"Core/User/AccountName"};
	static constexpr auto DefaultUserAccountName{"John.Doe"};

	/**
	 * @brief The identity of the application's user account, read from the settings at start (defaults written back).
	 * @note Started with the user-level services after the primary services; read afterwards from any thread.
	 */
	class User final : public ServiceInterface
	{
		public:

			/** @brief The class identifier, also the service name and trace tag. */
			static constexpr auto ClassId{"UserService"};

			/** @brief The primary services must outlive the service. */
			explicit User (PrimaryServices & primaryServices) noexcept
				: ServiceInterface{ClassId}, m_primaryServices{primaryServices}
			{
			}

			/** @brief The user's identifier; 0 until started. */
			[[nodiscard]]
			uint64_t identifier () const noexcept { return m_identifier; }

			/** @brief The account name; "John.Doe" until started. */
			[[nodiscard]]
			const std::string & accountName () const noexcept { return m_accountName; }

		private:

			bool onInitialize () override;

			bool onTerminate () override;

			PrimaryServices & m_primaryServices;
			uint64_t m_identifier{DefaultUserID};
			std::string m_accountName{DefaultUserAccountName};
	};
}
