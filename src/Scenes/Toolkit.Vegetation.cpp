#include "Toolkit.hpp"

#include <cmath>
#include <map>
#include <mutex>

#include "Base/Math/ImposterCellFrame.hpp"
#include "Graphics/Geometry/IndexedVertexResource.hpp"
#include "Graphics/Geometry/ResourceGenerator.hpp"
#include "Graphics/ImageResource.hpp"
#include "Graphics/ImposterAtlas.hpp"
#include "Graphics/Material/StandardResource.hpp"
#include "Graphics/Renderable/MeshResource.hpp"
#include "Graphics/RenderableInstance/Abstract.hpp"
#include "Graphics/RenderTarget/ImposterBake.hpp"
#include "Graphics/TexturePacker.hpp"
#include "Graphics/TextureResource/Texture2D.hpp"
#include "Graphics/Types.hpp"
#include "Resources/Container.hpp"
#include "Resources/Manager.hpp"
#include "Scenes/Component/MultipleVisuals.hpp"
#include "Scenes/ComponentBuilder.hpp"
#include "Scenes/Scene.hpp"
#include "Scenes/StaticEntity.hpp"
#include "Tracer.hpp"

namespace Ovl::Scenes
{
	namespace
	{
		using Channel = Base::PixelFactory::Channel;
		using Texture = std::shared_ptr< Graphics::TextureResource::Texture2D >;

		/** @brief The textures a vegetation material is assembled from; null where the image convention found nothing. */
		struct VegetationTextures
		{
			Texture albedo;
			Texture opacity;
			Channel opacityChannel{Channel::Red};
			Texture normal;
			Texture roughness;
		};

		/**
		 * @brief The last bake of each atlas name: the atlas its material shows and the rig that fed it. The materials
		 * hold their atlas, so while an imposter material lives its atlas is found here, and a new bake refills it.
		 */
		struct ImposterRecord
		{
			std::weak_ptr< Graphics::ImposterAtlas > atlas;
			std::weak_ptr< StaticEntity > rig;
		};

		std::mutex s_imposterRecordsMutex;
		std::map< std::string, ImposterRecord > s_imposterRecords;

		/** @brief The frames of the copies, row by row: each view turned towards +Z, scaled and centred on its cell. */
		std::vector< Base::Math::CartesianFrame< float > >
		imposterLayout (const Base::Math::Space3D::Sphere< float > & bounds) noexcept
		{
			using Vector3 = Base::Math::Vector< 3, float >;

			constexpr auto views = Toolkit::ImposterViews;
			constexpr auto half = static_cast< float >(views) * 0.5F;
			const auto scale = (Toolkit::ImposterCellSpan * 0.5F) / (bounds.radius * Toolkit::ImposterBoundsMargin);
			const auto & centre = bounds.centre;

			std::vector< Base::Math::CartesianFrame< float > > frames;
			frames.reserve(static_cast< size_t >(views) * views);

			for ( uint32_t row = 0; row < views; ++row )
			{
				for ( uint32_t column = 0; column < views; ++column )
				{
					const auto direction = Base::Math::hemiOctahedralCellDirection< float >(column, row, views);
					const auto cell = Base::Math::imposterCellFrame(direction);

					/* The rotation whose rows are right, up and back: its columns give the frame's axes. */
					const Vector3 upward{cell.right[1], cell.up[1], cell.back[1]};
					const Vector3 backward{cell.right[2], cell.up[2], cell.back[2]};
					const Vector3 rotatedCentre{Vector3::dotProduct(cell.right, centre), Vector3::dotProduct(cell.up, centre), Vector3::dotProduct(cell.back, centre)};
					const Vector3 cellCentre{(static_cast< float >(column) + 0.5F - half) * Toolkit::ImposterCellSpan, (half - static_cast< float >(row) - 0.5F) * Toolkit::ImposterCellSpan, 0.0F};

					frames.emplace_back(cellCentre - rotatedCentre * scale, upward, backward, Vector3{scale, scale, scale});
				}
			}

			return frames;
		}
	}

	std::shared_ptr< Graphics::Material::StandardResource >
	Toolkit::vegetationMaterial (const std::string & name, VegetationSurface surface) const noexcept
	{
		using Graphics::Material::StandardResource;

		auto * materials = m_resourceManager.container< StandardResource >();
		auto * images = m_resourceManager.container< Graphics::ImageResource >();
		auto * textures = m_resourceManager.container< Graphics::TextureResource::Texture2D >();

		if ( materials == nullptr || images == nullptr || textures == nullptr )
		{
			return nullptr;
		}

		/* A store material always wins over the image convention. */
		if ( materials->isResourceExists(name) )
		{
			return materials->getResource(name, false);
		}

		const bool foliage = surface == VegetationSurface::Foliage;
		const auto albedoName = name + "-albedo";
		const auto alphaName = name + "-alpha";
		const auto normalName = name + "-normal";
		const auto roughnessName = name + "-roughness";

		if ( !images->isResourceExists(albedoName) )
		{
			TraceError{TracerTag} << "No vegetation material '" << name << "': neither a store material nor the image '" << name << "-albedo' !";

			return nullptr;
		}

		VegetationTextures found;
		const bool hasAlpha = foliage && images->isResourceExists(alphaName);

		/* Step: the albedo and the coverage packed into one texture when the packer allows it. */
		if ( hasAlpha )
		{
			const std::array< Graphics::PackSource, 2 > sources{{
				{images->getResource(albedoName, false), {}, Graphics::ComponentType::Albedo, 0},
				{images->getResource(alphaName, false), {}, Graphics::ComponentType::Opacity, 0}
			}};

			const Graphics::TexturePacker packer{m_resourceManager};

			for ( const auto & packed : packer.pack(sources, name) )
			{
				if ( packed.type == Graphics::ComponentType::Albedo )
				{
					found.albedo = packed.texture;
				}
				else if ( packed.type == Graphics::ComponentType::Opacity )
				{
					found.opacity = packed.texture;
					found.opacityChannel = static_cast< Channel >(packed.channel);
				}
			}
		}

		/* Step: the plain textures of what the packer did not serve. */
		if ( found.albedo == nullptr )
		{
			found.albedo = Graphics::TextureResource::getStoreTexture(*textures, albedoName, Graphics::TextureResource::Usage{.sRGB = true}, false);
		}

		if ( hasAlpha && found.opacity == nullptr )
		{
			found.opacity = textures->getResource(alphaName, false);
			found.opacityChannel = Channel::Red;
		}

		if ( images->isResourceExists(normalName) )
		{
			found.normal = Graphics::TextureResource::getStoreTexture(*textures, normalName, Graphics::TextureResource::Usage{.normalMap = true}, false);
		}

		if ( !foliage && images->isResourceExists(roughnessName) )
		{
			found.roughness = textures->getResource(roughnessName, false);
		}

		/* Step: the material of that surface, made once. */
		const auto materialName = (foliage ? std::string{"Vegetation/Foliage/"} : std::string{"Vegetation/Bark/"}) + name;

		return materials->getOrCreateResourceSync(materialName, [foliage, &found] (StandardResource & material) {
			bool success = true;

			if ( foliage )
			{
				if ( found.opacity != nullptr )
				{
					success = material.setAlbedoComponent(found.albedo, false) && material.setOpacityComponent(found.opacity, 1.0F, found.opacityChannel);
				}
				else
				{
					/* The albedo's own alpha feeds the alpha test. */
					success = material.setAlbedoComponent(found.albedo, true);
				}

				success = success && material.enableAlphaTest(0.5F) && material.enableHashedAlphaTest() && material.setRoughnessComponent(0.5F);
			}
			else
			{
				success = material.setAlbedoComponent(found.albedo, false);

				if ( found.roughness != nullptr )
				{
					success = success && material.setRoughnessComponent(found.roughness, 1.0F, false, Channel::Red);
				}
				else
				{
					success = success && material.setRoughnessComponent(0.85F);
				}
			}

			success = success && material.setMetalnessComponent(0.0F);

			if ( found.normal != nullptr )
			{
				success = success && material.setNormalComponent(found.normal, 1.0F);
			}

			return material.setManualLoadSuccess(success);
		}, 0);
	}

	Toolkit::TreeImposter
	Toolkit::bakeTreeImposter (const std::string & name, const std::shared_ptr< Graphics::Renderable::Abstract > & tree, const Base::Math::Space3D::Sphere< float > & bounds) noexcept
	{
		if ( m_scene == nullptr || tree == nullptr || !std::isfinite(bounds.radius) || !(bounds.radius > 0.0F) )
		{
			TraceError{TracerTag} << "Unable to bake the imposter of '" << name << "': no scene, no tree, or no bounds !";

			return {};
		}

		/* Step: the atlas. The one a living imposter material of this name shows is baked again, so that the material,
		 * made once, and the returned atlas stay the same object. */
		const auto atlasName = "Imposter/" + m_scene->name() + "/" + name;
		std::shared_ptr< Graphics::ImposterAtlas > atlas;
		std::shared_ptr< StaticEntity > previousRig;

		{
			const std::lock_guard< std::mutex > lock{s_imposterRecordsMutex};

			if ( const auto record = s_imposterRecords.find(atlasName); record != s_imposterRecords.end() )
			{
				atlas = record->second.atlas.lock();
				previousRig = record->second.rig.lock();
			}
		}

		if ( atlas == nullptr )
		{
			atlas = std::make_shared< Graphics::ImposterAtlas >(atlasName, ImposterViews, ImposterViewSize, ImposterMipLevels);

			if ( !atlas->create(m_scene->renderer()) )
			{
				return {};
			}
		}

		/* Step: the bake target and its camera, below the scene so that nothing of the scene stands in the way. */
		const auto bakeTarget = m_scene->imposterBakeTarget(atlas->side());

		if ( bakeTarget == nullptr )
		{
			return {};
		}

		const auto ground = -(m_scene->boundary() * 0.5F);

		bakeTarget->configureCamera(Frame{Vector3{0.0F, ground, ImposterCameraDistance}}, ImposterCellSpan * static_cast< float >(ImposterViews));

		const auto copies = imposterLayout(bounds);

		/* Step: the rig at the camera's foot. */
		const auto savedCursor = m_cursorFrame;
		m_cursorFrame = Frame{Vector3{0.0F, ground, 0.0F}};
		const auto rig = this->generateStaticEntity("ImposterRig/" + name, GenPolicy::Simple);
		m_cursorFrame = savedCursor;

		if ( rig == nullptr )
		{
			TraceError{TracerTag} << "Unable to create the imposter rig of '" << name << "' !";

			return {};
		}

		/* Step: the copies, drawn by the bake target only. */
		const auto copiesComponent = rig->componentBuilder< Component::MultipleVisuals >("ImposterCopies")
			.setup([] (Component::MultipleVisuals & visuals) {
				if ( const auto instance = visuals.getRenderableInstance(); instance != nullptr )
				{
					instance->enableFlag(Graphics::RenderableInstance::Abstract::DisableShadowCasting);
					instance->enableFlag(Graphics::RenderableInstance::Abstract::BakeOnly);
					instance->enableFlag(Graphics::RenderableInstance::Abstract::DisableRayTracing);
				}
			})
			.build(std::shared_ptr< const Graphics::Renderable::Abstract >{tree}, std::span< const Frame >{copies}, Graphics::RenderableInstance::Lighting::Enabled);

		if ( copiesComponent == nullptr || !bakeTarget->enqueue(copiesComponent->getRenderableInstance(), atlas) )
		{
			TraceError{TracerTag} << "Unable to queue the imposter bake of '" << name << "' !";

			return {};
		}

		/* Step: the rig of the previous bake has nothing left to feed (a Reusable rig is this one). */
		if ( previousRig != nullptr && previousRig != rig && m_scene->findStaticEntity(previousRig->name()) == previousRig )
		{
			static_cast< void >(m_scene->removeStaticEntity(previousRig->name()));
		}

		{
			const std::lock_guard< std::mutex > lock{s_imposterRecordsMutex};

			s_imposterRecords[atlasName] = {atlas, rig};
		}

		/* Step: the material, the quad and the renderable that show the atlas. */
		auto * materials = m_resourceManager.container< Graphics::Material::StandardResource >();
		auto * meshes = m_resourceManager.container< Graphics::Renderable::MeshResource >();

		const Base::Math::Vector< 4, float > imposterBounds{bounds.centre[0], bounds.centre[1], bounds.centre[2], bounds.radius * ImposterBoundsMargin};
		const auto material = materials == nullptr ? nullptr : materials->getOrCreateResourceSync(atlasName, [&atlas, &imposterBounds] (Graphics::Material::StandardResource & resource) {
			if ( !resource.setImposterAtlas(atlas, imposterBounds) )
			{
				return resource.setManualLoadSuccess(false);
			}

			const bool roughness = resource.setRoughnessComponent(0.6F);
			const bool metalness = resource.setMetalnessComponent(0.0F);

			return resource.setManualLoadSuccess(roughness && metalness);
		}, 0);

		if ( material == nullptr || material->imposterAtlas() != atlas )
		{
			TraceError{TracerTag} << "Unable to create the imposter material of '" << name << "' !";

			return {};
		}

		Graphics::Geometry::ResourceGenerator generator{m_resourceManager, Graphics::Geometry::GenerationParameters{Graphics::Geometry::EnableTangentSpace | Graphics::Geometry::EnablePrimaryTextureCoordinates}};
		const auto quad = generator.quad(2.0F, 2.0F, atlasName + "/Quad");

		if ( quad == nullptr )
		{
			return {};
		}

		const auto renderable = meshes == nullptr ? nullptr : meshes->getOrCreateResourceSync(atlasName, [&quad, &material] (Graphics::Renderable::MeshResource & resource) {
			return resource.load(quad, material, Graphics::RasterizationOptions{});
		}, 0);

		/* A failed loader answers the container's default. */
		if ( renderable == nullptr || renderable->name() != atlasName )
		{
			TraceError{TracerTag} << "Unable to create the imposter renderable of '" << name << "' !";

			return {};
		}

		return {atlas, renderable};
	}
}
