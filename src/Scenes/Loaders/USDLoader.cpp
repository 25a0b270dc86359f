/*
 * Drives the import of one USD file, from its path to the final report. load resolves the path,
 * opens the archive if there is one, sets up asset resolution and reads the root layer, which is
 * composed and analysed into an asset. From that asset it appends lights, meshes, instance sets
 * and light nodes to the scene data, in that order. The archive, resource prefix and picture
 * budget live in members that each load sets again before its build steps. Cancellation is polled
 * between the long steps.
 */
#include "USDLoader.hpp"

#include <system_error>
#include <utility>

#include "Base/IO.hpp"
#include "Scenes/Loaders/ResourceKey.hpp"
#include "TraceRepetitionLimit.hpp"
#include "Tracer.hpp"

namespace Ovl::Scenes::Loaders
{
	using USD::TracerTag;

	namespace
	{
		/** @brief The text after the last "." of a file name, lower-cased, with its dot. */
		[[nodiscard]]
		std::string
		lowerExtension (const std::filesystem::path & path)
		{
			// "Model.USDZ" gives ".usdz", so the archive test in load ignores letter case.
			return "." + Base::IO::getFileExtension(path, true);
		}

		/** @brief Whether composition-off left any arc of the root layer unresolved. */
		[[nodiscard]]
		bool
		hasUnresolvedArcs (const USD::Reader::Layer & layer) noexcept
		{
			constexpr auto Depth = USD::ArcQueryDepthLimit;

			// One positive answer is enough and ends the chain; the same depth limit bounds each
			// query.
			return layer.hasUnresolvedReferences(Depth) || layer.hasUnresolvedPayloads(Depth) || layer.hasUnresolvedInherits(Depth) || layer.hasUnresolvedVariants(Depth) || layer.hasUnresolvedSpecializes(Depth);
		}

		/**
		 * @brief The file an asset path names beneath a directory, by its text: a relative path that stays beneath it,
		 * or an absolute path's file name there. Empty when the path climbs out or names no file.
		 */
		[[nodiscard]]
		std::filesystem::path
		beneath (const std::filesystem::path & directory, const std::string & assetPath)
		{
			const std::filesystem::path asset{assetPath};
			// Works on the text alone, without touching the disk. An absolute "/maps/sky.hdr" is
			// reduced to "sky.hdr", a relative "maps/sky.hdr" keeps its folder, and "../sky.hdr"
			// yields no value.
			const auto relative = asset.is_absolute() ? std::optional< std::filesystem::path >{asset.filename()} : Base::IO::beneathRelativePath(asset);

			// The second test catches an absolute path that ends in a separator, whose file name
			// is empty; joining it would name the directory itself.
			if ( !relative.has_value() || relative->empty() )
			{
				return {};
			}

			return directory / *relative;
		}
	}

	std::string
	USDLoader::resourcePrefix (const std::filesystem::path & filepath)
	{
		auto prefix = fileResourcePrefix("usd", filepath);

		if ( prefix.ends_with('/') )
		{
			prefix.pop_back();
		}

		return prefix;
	}

	bool
	USDLoader::supportsExtension (std::string_view extension) const
	{
		return extension == ".usd" || extension == ".usda" || extension == ".usdc" || extension == ".usdz";
	}

	std::vector< std::string >
	USDLoader::searchDirectories (const std::filesystem::path & stagePath, const std::string & fileName)
	{
		const auto root = stagePath.parent_path();
		// The stage's own directory goes first and is not counted in found, so the list can hold
		// MaxSearchDirectories + 1 entries.
		std::vector< std::string > directories{root.string()};
		std::error_code error;
		// Unreadable directories are skipped, and other failures land in error instead of being
		// thrown. Linked directories are not descended into, as the option for that is not given.
		std::filesystem::recursive_directory_iterator walk{root, std::filesystem::directory_options::skip_permission_denied, error};
		size_t found = 0;

		for ( ; !error && walk != std::filesystem::recursive_directory_iterator{}; walk.increment(error) )
		{
			// Kept apart from error, which would end the walk: an entry whose status cannot be
			// read just counts as no directory.
			std::error_code statusError;

			if ( !walk->is_directory(statusError) )
			{
				continue;
			}

			// Tested once a further directory has turned up, so a tree of exactly
			// MaxSearchDirectories is listed whole and without a warning.
			if ( found == MaxSearchDirectories )
			{
				TraceWarning{TracerTag} << "Partial stage directory scan for '" << fileName << "' : more than " << MaxSearchDirectories << " directories; the first " << MaxSearchDirectories << " are searched.";

				return directories;
			}

			directories.push_back(walk->path().string());
			++found;
		}

		// A walk cut short is not a failure: the directories gathered so far are still returned.
		if ( error )
		{
			TraceWarning{TracerTag} << "Partial stage directory scan for '" << fileName << "' : " << error.message();
		}

		return directories;
	}

	// sceneData is untouched until the analysis has succeeded. After that, a cancellation answers
	// false with the lights, and perhaps the meshes, already appended, so a caller must not take
	// the bundle as unchanged on false.
	bool
	USDLoader::load (const std::filesystem::path & filepath, SceneData & sceneData)
	{
		/* A reading: a message of each entry of the file (and of the loads it starts) is told a bounded number of times. */
		const TraceRepetitionLimit reading;

		namespace Reader = USD::Reader;
		const auto fileName = filepath.filename().string();

		/* Step: the file, its canonical path and, for an archive, its entries. */
		std::error_code error;

		if ( !std::filesystem::exists(filepath, error) )
		{
			TraceError{TracerTag} << "File '" << filepath.string() << "' does not exist !";

			return false;
		}

		auto canonical = std::filesystem::absolute(filepath, error);

		if ( !error )
		{
			// Resolves links and dot segments, so that two spellings of one file lead to the same
			// resource prefix and search directories. Messages keep the path as the caller wrote
			// it.
			canonical = std::filesystem::weakly_canonical(canonical, error);
		}

		if ( error )
		{
			TraceError{TracerTag} << "Unable to resolve an absolute path for '" << filepath.string() << "' : " << error.message();

			return false;
		}

		// The steps below tell an archive from a plain file by this pointer alone. Left over from
		// an earlier load, it would make a plain stage read the old archive.
		m_archive.reset();

		/* Step: the file's size against the cap, before it is mapped and scanned (a sparse file is any size). */
		if ( const auto size = std::filesystem::file_size(canonical, error); !error )
		{
			if ( const auto refusal = Base::IO::readLimitRefusal(filepath, size, {"USD file", USD::Reader::MaxFileBytes}); refusal.has_value() )
			{
				TraceError{TracerTag} << *refusal;

				return false;
			}
		}

		// Judged on the canonical path, so a link counts by the extension of its target.
		if ( lowerExtension(canonical) == ".usdz" )
		{
			auto archive = std::make_shared< USDZArchive >();

			if ( !archive->open(canonical) )
			{
				return false;
			}

			// Stored only after a successful open, so the member never holds an archive that
			// failed to open.
			m_archive = std::move(archive);
		}

		/* Step: the asset resolution (the archive's entries, or files beneath the stage's directory) and the root layer. */
		Reader::AssetResolver resolver;
		std::vector< std::string > searchPaths;

		if ( m_archive != nullptr )
		{
			m_archive->equip(resolver);
			searchPaths.push_back(m_archive->rootDirectory());
		}
		else
		{
			searchPaths = searchDirectories(canonical, fileName);
			// The search paths listed above all come from a walk of this same directory.
			resolver.setConfinementDirectory(canonical.parent_path());
		}

		resolver.setSearchPaths(searchPaths);

		Reader::LoadOptions loadOptions;
		const auto fileSize = std::filesystem::file_size(canonical, error);
		USD::setLoadOptions(loadOptions, error ? 0 : fileSize);
		Reader::Layer layer;
		std::string warnings;
		std::string errors;

		if ( m_archive != nullptr )
		{
			// The root layer is an entry of the archive, so it is read through the resolver
			// equipped above; a stage on disk is opened by its path.
			if ( !Reader::loadLayerFromAsset(resolver, m_archive->rootLayer(), loadOptions, layer, warnings, errors) )
			{
				TraceError{TracerTag} << "Unable to read the root layer of '" << fileName << "' : " << errors;

				return false;
			}
		}
		else if ( !Reader::loadLayerFromFile(canonical, loadOptions, layer, warnings, errors) )
		{
			TraceError{TracerTag} << "Unable to read layer '" << filepath.string() << "' : " << errors;

			return false;
		}

		if ( !warnings.empty() )
		{
			TraceWarning{TracerTag} << "While reading '" << fileName << "' : " << warnings;
		}

		if ( this->cancelled(TracerTag, fileName) )
		{
			return false;
		}

		/* Step: composition and analysis. */
		const bool compose = options.composeUSDStage;
		Reader::Stage stage;
		USD::StageMetrics metrics;

		// Composition runs first; cancellation is asked about only if it succeeded, and either
		// outcome stops the load before any member below is set.
		if ( !USD::composeStage(resolver, layer, compose, fileName, stage, metrics) || this->cancelled(TracerTag, fileName) )
		{
			return false;
		}

		// Set ahead of analyse, which takes the prefix, and of the build steps that follow.
		m_resourcePrefix = resourcePrefix(canonical);
		m_pictureBudget = modelPictureBudget(this->resources(), canonical);
		auto asset = USD::analyse(stage, resolver, searchPaths, m_archive != nullptr ? m_archive->rootLayer() : canonical.string(), metrics, m_resourcePrefix, fileName);

		if ( !asset.has_value() )
		{
			return false;
		}

		/* Step: the lights, each dome's image beneath the stage's directory. */
		const auto lightBase = sceneData.lights.size();

		for ( auto & light : asset->sceneData.lights )
		{
			if ( light.type == LightType::Environment )
			{
				auto image = std::move(light.imagePath);
				// The path ends up either resolved or empty, never as written in the stage. The
				// clear is needed because a moved-from string has no specified content.
				light.imagePath.clear();

				if ( !image.empty() )
				{
					auto found = beneath(canonical.parent_path(), image);

					if ( !found.empty() )
					{
						found = std::filesystem::weakly_canonical(found, error);
					}

					// The order matters: when found is empty, error was not refreshed and may
					// still hold the result of an earlier call, so it must not be read.
					if ( !found.empty() && !error && std::filesystem::exists(found, error) )
					{
						light.imagePath = found.string();
					}
					else
					{
						TraceWarning{TracerTag} << "Dome light image '" << image << "' not found next to the stage.";
					}
				}

				TraceInfo{TracerTag} << "Environment light '" << light.name << "': intensity " << light.intensity << ", image '" << (light.imagePath.empty() ? std::string{"<none>"} : light.imagePath) << "'.";
			}

			// Every light is appended, in the asset's order and even when its image was not found,
			// so that index plus lightBase stays right.
			sceneData.lights.push_back(std::move(light));
		}

		/* Step: materials, meshes, instance sets, then the light nodes. */
		if ( this->cancelled(TracerTag, fileName) )
		{
			return false;
		}

		// Entries keep the order of the asset's materials, nulls included, because meshes select
		// theirs by index.
		const auto materials = buildMaterials(asset->materials, canonical.parent_path());
		PathTable paths;
		const auto built = buildMeshes(*asset, materials, sceneData, paths);

		if ( this->cancelled(TracerTag, fileName) )
		{
			return false;
		}
		const auto instances = buildInstanceSets(asset->instancers, paths, sceneData);

		for ( const auto & node : asset->sceneData.nodes )
		{
			// With 2 lights already in the bundle, a node that refers to light 1 of the asset ends
			// up with index 3. The shift is made on the copy, so the asset stays as it was.
			auto & copy = sceneData.nodes.emplace_back(node);

			if ( copy.lightIndex.has_value() )
			{
				*copy.lightIndex += lightBase;
			}

			sceneData.rootNodes.push_back(sceneData.nodes.size() - 1);
		}

		/* Step: the report. */
		size_t instancerFrames = 0;

		// Counts the frames as read, not as placed: 3 frames of a prototype with 2 meshes add 3
		// here but 6 to instances.
		for ( const auto & instancer : asset->instancers )
		{
			instancerFrames += instancer.frames.size();
		}

		const auto & scene = *asset->renderScene;
		TraceInfo{TracerTag} << asset->instancers.size() << " point instancers read: " << instances << " instances over " << sceneData.instanceSets.size() << " sets, from " << asset->prototypePaths.size() << " prototypes, " << asset->punctualLightCount << " punctual lights.";
		TraceInfo{TracerTag} << fileName << " converted: " << scene.meshes.size() << " source meshes (" << built << " built), " << scene.materials.size() << " materials, " << scene.textures.size() << " textures, " << scene.images.size() << " images, " << scene.nodes.size() << " root nodes, 0 cameras, " << scene.lights.size() << " lights, " << instancerFrames << " instances.";
		TraceInfo{TracerTag} << "Stage metrics: upAxis " << (metrics.zUp ? "Z" : "Y") << ", metersPerUnit " << metrics.metersPerUnit << ", timeCodes " << metrics.startTimeCode << " to " << metrics.endTimeCode << ".";

		if ( built == 0 && sceneData.instanceSets.empty() )
		{
			// With composition on, an empty build is a failure. With it off, the load still
			// succeeds, and the warning is given only if unresolved arcs can explain the empty
			// result.
			if ( compose )
			{
				return false;
			}

			if ( hasUnresolvedArcs(layer) )
			{
				TraceWarning{TracerTag} << "'" << fileName << "' has unresolved composition arcs and composition is off: nothing was built.";
			}
		}

		return true;
	}
}
