#pragma once

#include <cstdint>

#include "Tessaline/SetIndexes.hpp"

namespace Ovl::Tessaline
{
	class AbstractShader;
}

namespace Ovl::Tessaline::Generator
{
	/**
	 * @brief The base of the program generators of the render passes: what the shader core asks of them while stages
	 * are generated (stage-interface locations, the descriptor set order, the blocks shared by several features).
	 * @note One generator builds one program on one thread.
	 */
	class Abstract
	{
		public:

			Abstract (const Abstract & copy) = delete;
			Abstract (Abstract && other) = delete;
			Abstract & operator= (const Abstract & copy) = delete;
			Abstract & operator= (Abstract && other) = delete;

			virtual ~Abstract () = default;

			/** @brief The kind of generator; also the name of its source dump sub-directory. */
			[[nodiscard]]
			virtual const char * generatorClassId () const noexcept = 0;

			/** @brief The next free stage-interface location, advanced by count. */
			uint32_t
			getNextShaderVariableLocation (uint32_t count = 1) noexcept
			{
				const auto location = m_nextShaderVariableLocation;
				m_nextShaderVariableLocation += count;

				return location;
			}

			/** @brief The descriptor set order of the program being generated. */
			[[nodiscard]]
			SetIndexes & setIndexes () noexcept { return m_setIndexes; }

			[[nodiscard]]
			const SetIndexes & setIndexes () const noexcept { return m_setIndexes; }

			/**
			 * @brief Declares the read-only std430 storage blocks of ribbon points in the instance-transforms set:
			 * "PathDirectory" ("ubPathDirectory", binding 1, uvec4 pathSpans[]) then "PathPoints" ("ubPathPoints",
			 * binding 2, vec4 pathPoints[]). @return false when a declaration is refused (the second is not tried).
			 */
			bool declarePathBlocks (AbstractShader & stage) const;

			/**
			 * @brief Declares the read-only std430 storage block "InstanceTransforms" ("ubInstanceTransforms", binding 0
			 * of the instance-transforms set): previous view-projections, wind and the instance matrices (two per instance).
			 */
			bool declareInstanceTransformsBlock (AbstractShader & stage) const;

		protected:

			Abstract () = default;

		private:

			SetIndexes m_setIndexes;
			uint32_t m_nextShaderVariableLocation{0};
	};
}
