#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "Graphics/RenderTarget/Abstract.hpp"
#include "Graphics/ViewMatricesInterface.hpp"
#include "Scenes/Scene.hpp"
#include "Scenes/SceneMetaData.hpp"

/* What the scene's list and metadata tests share: a frame's hand-off of the published state, and an addressing that
 * turns ray tracing on without a builder. */

namespace Ovl::Tests::SceneTesting
{
	/** @brief Publishes a target's camera into every render-state slot, as the logics thread does. */
	inline void
	publishCamera (Graphics::RenderTarget::Abstract & target)
	{
		for ( uint32_t slot = 0; slot < Scenes::Scene::RenderStateSlotCount; ++slot )
		{
			target.viewMatrices().publishStateForRendering(slot);
		}
	}

	/** @brief The scene's state and the target's camera published and taken by a frame, as the two threads do. */
	inline void
	handOff (Scenes::Scene & scene, Graphics::RenderTarget::Abstract & target)
	{
		publishCamera(target);
		scene.publishStateForRendering();
		scene.beginRenderFrame();
		scene.endRenderFrame();
	}

	/** @brief The top-level builds an addressing was asked for, each over its instances. */
	using Builds = std::vector< std::vector< Vulkan::TLASInstanceInput > >;

	/**
	 * @brief An addressing that chooses the structures as told, gives a buffer its handle as address and keeps each
	 * build it is asked for in builds (which must outlive it).
	 */
	[[nodiscard]]
	inline Scenes::SceneMetaData::Addressing
	recordingAddressing (decltype(Scenes::SceneMetaData::Addressing::chooseBLAS) chooseBLAS, Builds & builds)
	{
		Scenes::SceneMetaData::Addressing result;
		result.chooseBLAS = std::move(chooseBLAS);

		result.bufferAddress = [] (VkBuffer buffer) {
			return static_cast< uint64_t >(reinterpret_cast< uintptr_t >(buffer));
		};

		result.prepareTLAS = [&builds] (std::span< const Vulkan::TLASInstanceInput > instances) {
			builds.emplace_back(instances.begin(), instances.end());

			return std::make_unique< Vulkan::TLASBuildRequest >();
		};

		return result;
	}
}
