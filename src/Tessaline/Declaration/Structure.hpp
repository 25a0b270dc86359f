#pragma once

#include <string>
#include <utility>
#include <vector>

#include "Interface.hpp"
#include "Member.hpp"

namespace Ovl::Tessaline::Declaration
{
	/** @brief A GLSL struct: a name, value-typed members in order and, optionally, a variable of that type. */
	class Structure final : public Interface
	{
		public:

			static constexpr auto TracerTag{"Structure"};

			explicit Structure (const char * name, std::string instanceName = {}) : m_name{ownText(name)}, m_instanceName{std::move(instanceName)} { }

			/** @brief Appends a member. @return false (traced) when a member of that name exists; nothing changes then. */
			bool addMember (VariableType type, const char * name);

			/** @brief True with a name and at least one member. */
			[[nodiscard]]
			bool isValid () const override { return !m_name.empty() && !m_members.empty(); }

			[[nodiscard]]
			const char * name () const override { return textOrNull(m_name); }

			/** @brief Always 0: a structure declaration occupies no buffer by itself (see layout()). */
			[[nodiscard]]
			uint32_t bytes () const override { return 0; }

			[[nodiscard]]
			std::string sourceCode () const override;

			/** @brief The struct definition alone, without the variable of the instance name. */
			[[nodiscard]]
			std::string typeSourceCode () const;

			[[nodiscard]]
			const std::string & instanceName () const noexcept { return m_instanceName; }

			[[nodiscard]]
			const std::vector< Member::Structure > & members () const noexcept { return m_members; }

			/**
			 * @brief The size and alignment of one value of the structure in a block: members at their aligned
			 * offsets, the alignment that of the widest member (rounded up to 16 under std140), the size rounded up
			 * to the alignment.
			 */
			[[nodiscard]]
			TypeLayout layout (MemoryLayout memoryLayout) const noexcept;

		private:

			std::string m_name;
			std::string m_instanceName;
			std::vector< Member::Structure > m_members;
	};
}
