#include "Toolkit.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include "Base/VertexFactory/ShapeAssembler.hpp"
#include "Base/VertexFactory/ShapeBuilder.hpp"
#include "Graphics/Geometry/IndexedVertexResource.hpp"
#include "Graphics/Geometry/ResourceGenerator.hpp"
#include "Graphics/Material/StandardResource.hpp"
#include "Graphics/Renderable/MultiLayerMeshResource.hpp"
#include "Graphics/RenderableInstance/Abstract.hpp"
#include "Resources/Container.hpp"
#include "Resources/Manager.hpp"
#include "Scenes/Component/Visual.hpp"
#include "Scenes/StaticEntity.hpp"
#include "Tracer.hpp"

namespace Ovl::Scenes
{
	namespace
	{
		using Shape = Toolkit::Shape;
		using Builder = Base::VertexFactory::ShapeBuilder< float, uint32_t >;

		/** @brief The triangles [first, end) of each group: a group ends where the next begins, cut to the triangle count, and one starting before its predecessor ends is empty. */
		std::vector< std::pair< size_t, size_t > >
		groupRanges (const Shape & shape) noexcept
		{
			const auto & groups = shape.groups();
			const auto triangleCount = shape.triangles().size();

			std::vector< std::pair< size_t, size_t > > ranges;
			ranges.reserve(groups.size());

			for ( size_t index = 0; index < groups.size(); ++index )
			{
				const auto first = std::min< size_t >(groups[index].first, triangleCount);
				const auto end = index + 1 < groups.size() ? std::min< size_t >(groups[index + 1].first, triangleCount) : triangleCount;

				ranges.emplace_back(first, std::max(first, end));
			}

			return ranges;
		}

		/** @brief The options of a part's builder: a normal and a colour given for every vertex, nothing else. */
		Base::VertexFactory::ShapeBuilderOptions< float >
		partOptions () noexcept
		{
			Base::VertexFactory::ShapeBuilderOptions< float > options{};
			options.enableNormal = true;
			options.enableVertexColor = true;

			return options;
		}
	}

	BuiltEntity< StaticEntity, Component::Visual >
	Toolkit::generateHLODProxy (const std::string & name, const Shape & shape, std::span< const HLODLayer > layers, const HLODOptions & options) noexcept
	{
		if ( shape.triangles().empty() || shape.groups().size() != layers.size() )
		{
			TraceError{TracerTag} << "generateHLODProxy(): '" << name << "' has " << shape.groups().size() << " layers but " << layers.size() << " descriptions !";

			return {};
		}

		/* Step: each group's triangles fed, with the layer's colour, to the builder of its part. */
		Shape colourPart;
		Shape materialPart;
		Builder colourBuilder{colourPart, partOptions()};
		Builder materialBuilder{materialPart, partOptions()};
		colourBuilder.beginConstruction(Base::VertexFactory::ConstructionMode::Triangles);
		materialBuilder.beginConstruction(Base::VertexFactory::ConstructionMode::Triangles);

		const auto & vertices = shape.vertices();
		const auto & triangles = shape.triangles();
		const auto ranges = groupRanges(shape);

		for ( size_t index = 0; index < layers.size(); ++index )
		{
			const auto & layer = layers[index];

			if ( layer.kind == HLODLayerKind::Skipped || (layer.kind == HLODLayerKind::SharedMaterial && options.sharedMaterial == nullptr) )
			{
				continue;
			}

			auto & builder = layer.kind == HLODLayerKind::SharedMaterial ? materialBuilder : colourBuilder;
			const Base::Math::Vector< 4, float > colour{layer.colour.red(), layer.colour.green(), layer.colour.blue(), layer.colour.alpha()};

			for ( auto triangle = ranges[index].first; triangle < ranges[index].second; ++triangle )
			{
				for ( const auto vertexIndex : triangles[triangle].vertexIndices )
				{
					/* A corner naming no vertex is left to the builder's own check of the triangle. */
					if ( vertexIndex >= vertices.size() )
					{
						continue;
					}

					builder.setPosition(vertices[vertexIndex].position);
					builder.setNormal(vertices[vertexIndex].normal);
					builder.setVertexColor(colour);
					static_cast< void >(builder.newVertex());
				}
			}
		}

		colourBuilder.endConstruction();
		materialBuilder.endConstruction();

		/* Step: both parts in one shape, one group each, the colour part first. */
		Shape merged;
		Base::VertexFactory::ShapeAssembler< float, uint32_t > assembler{merged};
		std::vector< std::shared_ptr< Graphics::Material::Interface > > materials;
		std::vector< Graphics::RasterizationOptions > rasterizations;
		bool materialFailed = false;

		if ( assembler.merge(colourPart, true) )
		{
			auto * container = m_resourceManager.container< Graphics::Material::StandardResource >();
			std::shared_ptr< Graphics::Material::StandardResource > vertexColour;

			if ( container != nullptr )
			{
				vertexColour = container->getOrCreateResourceSync("+HLODVertexColour", [] (Graphics::Material::StandardResource & material) {
					material.enableVertexColor();

					return material.setManualLoadSuccess(material.setRoughnessComponent(0.9F));
				}, 0);
			}

			materialFailed = vertexColour == nullptr;
			materials.emplace_back(std::move(vertexColour));
			rasterizations.emplace_back();
		}

		if ( assembler.merge(materialPart, true) )
		{
			materials.emplace_back(options.sharedMaterial);
			rasterizations.emplace_back(options.materialRasterization);
		}

		if ( materials.empty() || materialFailed )
		{
			TraceError{TracerTag} << "generateHLODProxy(): '" << name << "' has nothing to draw or a material failed !";

			return {};
		}

		/* Step: the geometry and the renderable, one layer per part. */
		Graphics::Geometry::ResourceGenerator generator{m_resourceManager, Graphics::Geometry::GenerationParameters{Graphics::Geometry::EnableNormal | Graphics::Geometry::EnableVertexColor}};
		const auto geometry = generator.shape(merged, name + "HLOD");

		if ( geometry == nullptr )
		{
			TraceError{TracerTag} << "generateHLODProxy(): unable to build the geometry of '" << name << "' !";

			return {};
		}

		auto * renderables = m_resourceManager.container< Graphics::Renderable::MultiLayerMeshResource >();

		if ( renderables == nullptr )
		{
			return {};
		}

		auto renderable = renderables->getOrCreateResource(name + "HLOD", [geometry, materials, rasterizations] (Graphics::Renderable::MultiLayerMeshResource & resource) {
			return resource.load(geometry, materials, rasterizations);
		}, 0);

		/* Step: the proxy, out of physics for good, drawn from the minimum distance on. */
		auto built = this->generateRenderableInstance< StaticEntity >(name, std::move(renderable), Physics::BodyPhysicalProperties{}, true);

		if ( built.entity == nullptr || built.component == nullptr )
		{
			return {};
		}

		pinCollisions(*built.entity, false);

		if ( const auto instance = built.component->getRenderableInstance(); instance != nullptr )
		{
			/* The instance stores a negative or NaN distance as 0: drawn from 0. */
			instance->setDrawDistances(options.minimumDistance, std::numeric_limits< float >::max());

			if ( !options.shadowCasting )
			{
				instance->enableFlag(Graphics::RenderableInstance::Abstract::DisableShadowCasting);
			}
		}

		return built;
	}
}
