#pragma once

/* Helpers of the scene tests: the services a plain scene is built over, an animation of one value, and a recording
 * component linked in one call. */

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Animations/AnimationInterface.hpp"
#include "Audio/Manager.hpp"
#include "Base/Variant.hpp"
#include "Scenes/AbstractEntity.hpp"
#include "Scenes/Scene.hpp"
#include "Support/EntityDoubles.hpp"
#include "Support/RendererTesting.hpp"

namespace Ovl::Tests
{
	/**
	 * @brief The renderer and the audio manager of the scenes that draw nothing: a renderer that is never started (so
	 * the scenes have no GPU side) and the audio manager (never usable), shared by the whole process.
	 */
	struct SceneServices
	{
		RendererHarness harness{{"--window-less"}};
		Audio::Manager audio;
	};

	[[nodiscard]]
	inline SceneServices &
	sceneServices ()
	{
		static SceneServices services;

		return services;
	}

	/** @brief A scene over the shared services that draw nothing (built in place: Scene m_scene{makeScene("name")}). */
	[[nodiscard]]
	inline Scenes::Scene
	makeScene (std::string name, float boundary = 0.0F, const Scenes::SceneOctreeOptions & octreeOptions = {})
	{
		auto & services = sceneServices();

		return Scenes::Scene{services.harness.renderer(), services.audio, std::move(name), boundary, {}, {}, {}, octreeOptions};
	}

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
