#pragma once

/* Doubles of the scene tests: a component that records where its entity moves it, and an animation of one value. */

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "Animations/AnimationInterface.hpp"
#include "Base/Math/CartesianFrame.hpp"
#include "Base/Variant.hpp"
#include "Scenes/AbstractEntity.hpp"
#include "Scenes/Component/Abstract.hpp"

namespace Ovl::Tests
{
	/** @brief A component of type "Recorder" that counts the moves its entity gives it and keeps the last frame. */
	class RecordingComponent final : public Scenes::Component::Abstract
	{
		public:

			OVL_DECLARE_CLASS_IDENTITY("Recorder", Scenes::Component::Abstract);

			RecordingComponent (std::string name, Scenes::AbstractEntity & entity) noexcept
				: Abstract{std::move(name), entity}
			{
			}

			[[nodiscard]] const char * getComponentType () const noexcept override { return ClassId; }

			void processLogics (Scenes::Scene & /*scene*/) noexcept override { }

			void
			move (const Base::Math::CartesianFrame< float > & worldCoordinates) noexcept override
			{
				lastFrame = worldCoordinates;
				moves.fetch_add(1);
			}

			std::atomic_int moves{0};
			Base::Math::CartesianFrame< float > lastFrame;
	};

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

	/** @brief Creates a recording component on an entity and links it. */
	inline
	std::shared_ptr< RecordingComponent >
	linkRecorder (Scenes::AbstractEntity & entity, const std::string & name)
	{
		auto component = std::make_shared< RecordingComponent >(name, entity);
		entity.linkComponent(component);

		return component;
	}
}
