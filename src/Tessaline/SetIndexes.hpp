#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace Ovl::Tessaline
{
	/** @brief The kinds of descriptor sets a program binds. */
	enum class SetType : uint8_t
	{
		/** The view: camera matrices. */
		PerView = 0,
		/** The scene's instance transforms. */
		PerSceneTransforms = 1,
		/** The light block of the current light (dynamic offset). */
		PerLight = 2,
		/** Per-model data: skinning matrices or heightfield surface. */
		PerModel = 3,
		/** The material of the model layer. */
		PerModelLayer = 4,
		/** The bindless texture table. */
		PerBindless = 5
	};

	/** @brief The ordered descriptor set kinds of a program: the position of a kind is its descriptor set number. */
	class SetIndexes final
	{
		public:

			/** @brief The answer of set() for a kind that is not listed. */
			static constexpr uint32_t Unset{0xFFFFFFFF};

			/** @brief Appends a kind not yet listed; a listed kind stays where it is. */
			void
			enableSet (SetType type)
			{
				if ( std::ranges::find(m_sets, type) == m_sets.end() )
				{
					m_sets.push_back(type);
				}
			}

			/** @brief The descriptor set number of a kind; Unset when it is not listed. */
			[[nodiscard]]
			uint32_t
			set (SetType type) const noexcept
			{
				const auto found = std::ranges::find(m_sets, type);

				return found == m_sets.end() ? Unset : static_cast< uint32_t >(found - m_sets.begin());
			}

			[[nodiscard]]
			const std::vector< SetType > & sets () const noexcept { return m_sets; }

		private:

			std::vector< SetType > m_sets;
	};
}
