#pragma once

/* Helpers of the scene tests: an animation of one value, and a recording component linked in one call. */

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Animations/AnimationInterface.hpp"
#include "Base/Variant.hpp"
#include "Scenes/AbstractEntity.hpp"
#include "Support/EntityDoubles.hpp"

namespace Ovl::Tests
{
	/** @brief Gives the same value at every cycle, and counts the cycles asked. */
	class ConstantAnimation final : public Animations::AnimationInterface
	{
		public:

			explicit ConstantAnimation (Base::Variant value) noexcept : m_value{std::move(value)} { }

			std::optional< Base::Variant >
			getValue (uint64_t /*cycle*/) noexcept override
			{
				++calls;

				return m_value;
			}

			int calls{0};

		private:

			Base::Variant m_value;
	};

	/** @brief Creates a component of type "Recorder" on an entity, which records the frames it is moved to, and links it. */
	inline
	std::shared_ptr< ComponentDouble >
	linkRecorder (Scenes::AbstractEntity & entity, const std::string & name)
	{
		auto component = std::make_shared< ComponentDouble >(name, entity, "Recorder");
		entity.linkComponent(component);

		return component;
	}
}
