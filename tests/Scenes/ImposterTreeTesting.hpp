#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "Graphics/Geometry/ResourceGenerator.hpp"
#include "Graphics/ImposterAtlas.hpp"
#include "Graphics/Renderable/MeshResource.hpp"
#include "Resources/Container.hpp"
#include "Resources/Manager.hpp"
#include "Scenes/Scene.hpp"
#include "Scenes/Toolkit.hpp"

/* A tree for the imposter bakes: a 2 m cube of one albedo, whose bounding sphere of radius sqrt(3) centred on the
 * origin fills the middle of each view; and the frames that serve its bake. */

namespace Ovl::Tests::ImposterTreeTesting
{
	/** @brief The cube tree, loaded on the resource threads (null when it does not load within 2 s). */
	inline std::shared_ptr< Graphics::Renderable::MeshResource >
	makeCubeTree (Resources::Manager & resources, Scenes::Toolkit & toolkit, const Scenes::Toolkit::Color & albedo, const std::string & name)
	{
		const auto material = toolkit.getColoredMaterialResource(albedo);
		Graphics::Geometry::ResourceGenerator generator{resources, Graphics::Geometry::GenerationParameters{Graphics::Geometry::EnableNormal}};
		const auto cube = generator.cuboid(2.0F, 2.0F, 2.0F, name + "Cube");
		auto * meshes = resources.container< Graphics::Renderable::MeshResource >();

		if ( material == nullptr || cube == nullptr || meshes == nullptr )
		{
			return nullptr;
		}

		const auto tree = meshes->getOrCreateResourceSync(name, [&] (Graphics::Renderable::MeshResource & resource) {
			return resource.load(cube, material, Graphics::RasterizationOptions{});
		});

		for ( int attempt = 0; attempt < 200 && tree != nullptr && !tree->isLoaded(); ++attempt )
		{
			std::this_thread::sleep_for(std::chrono::milliseconds{10});
		}

		return tree != nullptr && tree->isLoaded() ? tree : nullptr;
	}

	/**
	 * @brief Logic cycles and frames until the atlas is baked, at most 200: the logic cycles place the copies, the
	 * scene's bake target draws them in its frames. Answers whether it was baked.
	 */
	inline bool
	bake (Scenes::Scene & scene, const Graphics::ImposterAtlas & atlas, const std::function< void () > & renderOneFrame)
	{
		for ( uint64_t cycle = 1; cycle <= 200 && !atlas.baked(); ++cycle )
		{
			scene.processLogics(cycle, false);
			renderOneFrame();

			if ( !atlas.baked() )
			{
				std::this_thread::sleep_for(std::chrono::milliseconds{5});
			}
		}

		return atlas.baked();
	}
}
