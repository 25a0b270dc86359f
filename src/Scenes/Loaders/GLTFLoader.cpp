/*
 * Imports a glTF or GLB file into a SceneData, one step after another on the calling thread.
 * load() reads and parses the file, analyses it, then makes images, materials and meshes in that
 * order, since each step takes the results of the one before. loadAnimations() follows, because it
 * binds skeletons and clips to meshes that must already exist. Cancellation is tested between the
 * main steps. The analysed lights, cameras and nodes reach the scene only at the end, after the
 * buffers are known to have decoded.
 */
#include "GLTFLoader.hpp"

#include <utility>

#include "Animations/AnimationClipResource.hpp"
#include "Animations/SkeletonResource.hpp"
#include "Base/IO.hpp"
#include "Graphics/Renderable/Abstract.hpp"
#include "Graphics/Renderable/SkeletalDataTrait.hpp"
#include "Graphics/TextureResource/Texture2D.hpp"
#include "Resources/Container.hpp"
#include "Resources/Manager.hpp"
#include "Scenes/Loaders/GLTFMeshResources.hpp"
#include "Scenes/Loaders/ResourceKey.hpp"
#include "TraceRepetitionLimit.hpp"
#include "Tracer.hpp"

namespace Ovl::Scenes::Loaders
{
	using GLTF::TracerTag;

	std::string
	GLTFLoader::resourcePrefix (const std::filesystem::path & filepath)
	{
		return fileResourcePrefix("glTF", filepath);
	}

	bool
	GLTFLoader::supportsExtension (std::string_view extension) const
	{
		// The extension is expected with its dot and is compared exactly, whereas load() compares
		// it without the dot.
		return extension == ".gltf" || extension == ".glb";
	}

	bool
	GLTFLoader::load (const std::filesystem::path & filepath, SceneData & sceneData)
	{
		/* A reading: a message of each entry of the file (and of the loads it starts) is told a bounded number of times. */
		const TraceRepetitionLimit reading;

		const auto name = filepath.string();
		m_resourcePrefix = resourcePrefix(filepath);

		// The option only causes a warning; the import goes on as if it were not set.
		if ( options.stripRootMotion )
		{
			TraceWarning{TracerTag} << "LoaderOptions::stripRootMotion has no effect on glTF: the option only applies to loadAnimationClipsOnly(), which this loader does not implement.";
		}

		/* Step: the file's bytes. */
		if ( !Base::IO::isReadableRegularFile(filepath) )
		{
			TraceError{TracerTag} << "The glTF '" << name << "' is not a readable file !";

			return false;
		}

		GLTF::UninitializedBytes bytes;

		// Cancellation is tested only after a successful read, as a failed one already ends the
		// load.
		if ( !GLTF::readModelFile(filepath, bytes, m_maxFileSize) || this->cancelled(TracerTag, name) )
		{
			return false;
		}

		/* Step: the document (its URIs checked; "X.GLB" is binary too), then the analysis. */
		const auto directory = filepath.parent_path();
		// The bytes are moved into the parser and must not be used after this call. The model's
		// own directory is the base for the URIs.
		auto asset = GLTF::parse(std::move(bytes), directory, Base::IO::getFileExtension(filepath, true) == "glb", name, m_maxFileSize);

		// The order matters: the null test must come before analyse() dereferences the asset.
		if ( !asset || this->cancelled(TracerTag, name) || !GLTF::analyse(*asset, m_resourcePrefix, options, name) || this->cancelled(TracerTag, name) )
		{
			return false;
		}

		/* Step: images, materials, meshes, each reading what the one before made. */
		auto & resources = this->resources();
		GLTF::ImageLoadOptions imageOptions;
		imageOptions.resourcePrefix = m_resourcePrefix;
		imageOptions.budget = modelPictureBudget(resources, filepath);

		// Without a renderer blockCompression stays false, so KTX2 payloads are decoded to pixels.
		if ( auto * renderer = resources.graphicsRenderer(); renderer != nullptr )
		{
			imageOptions.blockCompression = Graphics::TextureResource::Texture2D::blockCompressionWanted(*renderer);
		}

		// Not fatal: failed entries have been given the default image where the image container
		// exists.
		if ( !GLTF::loadImages(resources, *asset, filepath, directory, imageOptions, m_images) )
		{
			TraceWarning{TracerTag} << "Some images failed to load, continuing with defaults.";
		}

		if ( this->cancelled(TracerTag, name) )
		{
			return false;
		}

		if ( !GLTF::loadMaterials(resources, *asset->gltf, m_resourcePrefix, options, m_images, m_materials) )
		{
			TraceWarning{TracerTag} << "Some materials failed to load, continuing with defaults.";
		}

		if ( !GLTF::buildMeshes(resources, *asset, m_materials, options, m_meshes, sceneData) )
		{
			// buildMeshes() also returns false when the load is cancelled, which is not reported
			// as an error.
			if ( !this->cancelled(TracerTag, name) )
			{
				TraceError{TracerTag} << "Failed to load meshes !";
			}

			return false;
		}

		if ( this->cancelled(TracerTag, name) )
		{
			return false;
		}

		/* Step: skeletons and clips, bound to the skinned meshes. */
		m_skeletons.clear();
		// Cleared even when animations are ignored, otherwise the hand-over would pass on the
		// clips of an earlier load by this object.
		m_animationClips.clear();
		m_nodeAnimations.clear();

		if ( !options.ignoreAnimations )
		{
			this->loadAnimations(*asset);
		}

		// Tested after the steps that read buffer views, so a decoding failure met in any of them
		// still refuses the whole model.
		if ( GLTF::buffersFailed(*asset) )
		{
			TraceError{TracerTag} << "The glTF '" << name << "' has a meshopt-compressed buffer view that failed to decode, refused !";

			return false;
		}

		// Nothing below may read a buffer view. Pending image loads are unaffected, as they hold
		// their own bytes.
		GLTF::releaseBuffers(*asset);

		/* Step: the hand-over. */
		auto & analysed = asset->sceneData;
		sceneData.lights = std::move(analysed.lights);
		sceneData.cameras = std::move(analysed.cameras);
		sceneData.nodes = std::move(analysed.nodes);
		sceneData.rootNodes = std::move(analysed.rootNodes);
		sceneData.jointNodes = std::move(analysed.jointNodes);
		// Skeletons and clips are copied, not moved, so the loader's members keep sharing them
		// with the scene.
		sceneData.skeletons = m_skeletons;
		sceneData.animationClips = m_animationClips;
		sceneData.nodeAnimations = m_nodeAnimations;

		return true;
	}

	void
	GLTFLoader::loadAnimations (GLTF::Asset & asset)
	{
		auto & resources = this->resources();

		if ( auto * skeletons = resources.container< Animations::SkeletonResource >(); skeletons != nullptr )
		{
			for ( auto & skin : asset.skins )
			{
				// A null result is pushed as well, so that position i remains skin i for the
				// binding below. The lambda may capture the skin by reference because the Sync
				// call runs it before returning.
				m_skeletons.push_back(skeletons->getOrCreateResourceSync(skin.name, [&skin] (Animations::SkeletonResource & resource) {
					return resource.load(std::move(skin.skeleton));
				}));
			}
		}
		else
		{
			// Null entries keep the list as long as the skins, so the index test below still
			// passes and meshes receive their skin without a skeleton.
			m_skeletons.resize(asset.skins.size());
		}

		if ( auto * clips = resources.container< Animations::AnimationClipResource >(); clips != nullptr )
		{
			// Clips are not looked up by position, so a failed one is simply left out: three
			// source clips with one failure give a list of two.
			const auto makeClips = [clips] (std::vector< GLTF::Clip > & source, std::vector< std::shared_ptr< Animations::AnimationClipResource > > & out) {
				for ( auto & clip : source )
				{
					auto resource = clips->getOrCreateResourceSync(clip.resourceName, [&clip] (Animations::AnimationClipResource & target) {
						return target.load(std::move(clip.clip));
					});

					if ( resource != nullptr )
					{
						out.push_back(std::move(resource));
					}
				}
			};

			// Only the first list is bound to skinned meshes below; node clips reach the scene
			// through load().
			makeClips(asset.skeletalClips, m_animationClips);
			makeClips(asset.nodeClips, m_nodeAnimations);
		}

		/* Skin binding: only renderables that carry skeletal data take it. */
		for ( const auto & [meshIndex, skinIndex] : asset.meshSkins )
		{
			if ( meshIndex >= m_meshes.size() || m_meshes[meshIndex] == nullptr || skinIndex >= m_skeletons.size() || skinIndex >= asset.skins.size() )
			{
				continue;
			}

			auto * skeletal = dynamic_cast< Graphics::Renderable::SkeletalDataTrait * >(m_meshes[meshIndex].get());

			if ( skeletal == nullptr )
			{
				continue;
			}

			// A copy, because several meshes may share one skin while the root transform set below
			// belongs to this mesh alone.
			auto skin = asset.skins[skinIndex].skin;

			if ( const auto root = asset.meshRootTransforms.find(meshIndex); root != asset.meshRootTransforms.end() )
			{
				skin.rootTransform = root->second;
			}

			/* The skeletal clips drive skin 0's joints: another skin's indices would name other joints. */
			if ( skinIndex != 0 && !m_animationClips.empty() )
			{
				TraceWarning{TracerTag} << "Mesh " << meshIndex << " is bound to skin " << skinIndex << ", whose joints the skeletal clips (made for skin 0) do not animate: it gets no clip.";
			}

			// With three skeletal clips, a mesh on skin 0 receives all three and a mesh on skin 1
			// an empty list, though it still gets its own skeleton.
			skeletal->setSkeletalData(m_skeletons[skinIndex], std::move(skin), skinIndex == 0 ? m_animationClips : std::vector< std::shared_ptr< Animations::AnimationClipResource > >{});
		}
	}
}
