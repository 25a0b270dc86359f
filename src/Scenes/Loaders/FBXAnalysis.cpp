/*
 * Converts a parsed source scene into plain descriptors, with no upload or registration here.
 * Images, materials, meshes and skins keep the index they have in the source, so references
 * between them carry over unchanged, while nodes and clips are compacted and nodes need remapping.
 * In analyse, the skins step comes first among the animated parts: it yields the joint order that
 * the clips step samples and the set of bone nodes that the nodes step marks. analyseClipsOnly is
 * the second way in, matching joints by name against an existing skeleton. Both ways bake curves
 * through sampleAnimStack, which turns a stack into evenly spaced linear keys.
 */
#include "FBXParser.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <unordered_map>

#include "Base/IO.hpp"
#include "ResourceKey.hpp"
#include "Tracer.hpp"

/* The source scene of an FBX file described as an asset: images, materials, meshes, skins, baked clips and nodes. */

namespace Ovl::Scenes::Loaders::FBX
{
	namespace
	{
		using ShapeType = Base::VertexFactory::Shape< float, uint32_t >;
		using Channel = Base::Animation::AnimationChannel< float >;

		[[nodiscard]]
		float
		clamp01 (float value) noexcept
		{
			return std::clamp(value, 0.0F, 1.0F);
		}

		/** @brief A texture path as a path below the directory: relative ones confined, absolute ones by file name. */
		[[nodiscard]]
		std::optional< std::filesystem::path >
		resolveTexturePath (const std::filesystem::path & directory, const std::string & filename)
		{
			// A drive prefix is tested by hand because std::filesystem does not see
			// "C:/tex/wood.png" as absolute outside Windows; with this test it is cut to
			// "wood.png" like other absolute paths.
			const bool windowsAbsolute = filename.size() >= 2 && std::isalpha(static_cast< unsigned char >(filename[0])) != 0 && filename[1] == ':';
			const std::filesystem::path path{filename};

			if ( windowsAbsolute || path.is_absolute() )
			{
				const auto name = path.filename();

				// "/" has an empty file name and "/tex/.." ends in "..": joined to the directory,
				// such names would give the directory itself or its parent rather than a file.
				if ( name.empty() || name == "." || name == ".." )
				{
					return std::nullopt;
				}

				return name;
			}

			if ( !Base::IO::confinedPath(directory, path) )
			{
				return std::nullopt;
			}

			// The normal form folds inner steps, so "a/../wood.png" comes back as "wood.png".
			return path.lexically_normal();
		}

		void
		describeImages (const SourceScene & scene, const std::string & prefix, const std::filesystem::path & directory, Asset & asset)
		{
			// One image per texture, at the same index, because the materials' slots hold texture
			// indices. Hence a texture that cannot be loaded still keeps its entry.
			asset.images.resize(scene.textures.size());

			for ( size_t index = 0; index < scene.textures.size(); ++index )
			{
				const auto & texture = scene.textures[index];
				auto & image = asset.images[index];
				image.textureKey = buildResourceKey(prefix, "Texture/", texture.name, index);

				// A texture that is not a file gets a texture key only; its image key stays unset
				// and its source keeps the default.
				if ( !texture.isFile )
				{
					continue;
				}

				image.imageKey = buildResourceKey(prefix, "Image/", texture.name, index);

				// Embedded bytes win over a path, even when the file also exists on disk. An empty
				// buffer counts as no content and falls through to the path.
				if ( texture.content != nullptr && !texture.content->empty() )
				{
					image.embeddedData = texture.content;
					image.embeddedSize = texture.content->size();
					image.format = embeddedFormatHint(texture.filename);
					image.source = ImageSource::Embedded;

					continue;
				}

				if ( const auto relative = texture.filename.empty() ? std::nullopt : resolveTexturePath(directory, texture.filename) )
				{
					image.relativePath = *relative;
					image.filePath = directory / *relative;
					// The path as the FBX wrote it is kept beside the resolved one, since
					// resolving may have cut or normalised it.
					image.writtenPath = texture.filename;
					image.source = ImageSource::File;

					continue;
				}

				TraceWarning{TracerTag} << "Texture '" << image.imageKey << "' has no resolvable path, using default.";
				image.source = ImageSource::Unresolved;
			}
		}

		void
		describeMaterials (const SourceScene & scene, const std::string & prefix, Asset & asset)
		{
			asset.materials.resize(scene.materials.size());
			const auto textureCount = scene.textures.size();
			// Turns a texture index into a slot, or into nothing when it is absent or past the
			// last texture, so a stored slot can index the images without another check.
			const auto slot = [textureCount] (const std::optional< uint32_t > & index, bool srgb) -> std::optional< TextureSlot > {
				if ( !index || *index >= textureCount )
				{
					return std::nullopt;
				}

				return TextureSlot{*index, srgb};
			};

			for ( size_t index = 0; index < scene.materials.size(); ++index )
			{
				const auto & source = scene.materials[index];
				auto & material = asset.materials[index];
				material.name = buildResourceKey(prefix, "Material/", source.name, index);
				// Base colour and emission are colours stored in sRGB; the other maps hold plain
				// data, which a gamma conversion would distort.
				material.baseColorTexture = slot(source.baseColorTexture, true);
				material.roughnessTexture = slot(source.roughnessTexture, false);
				material.metalnessTexture = slot(source.metalnessTexture, false);
				material.normalTexture = slot(source.normalTexture, false);
				material.occlusionTexture = slot(source.occlusionTexture, false);
				material.emissiveTexture = slot(source.emissionTexture, true);
				material.opacityTexture = slot(source.opacityTexture, false);

				if ( source.baseColor )
				{
					const auto & color = *source.baseColor;
					// An alpha of zero or less is read as opaque: 0 gives 1, 0.25 stays 0.25 and
					// 1.7 is clamped to 1. Transparency has its own value in opacity, below.
					material.baseColor = {clamp01(color[0]), clamp01(color[1]), clamp01(color[2]), color[3] > 0.0F ? clamp01(color[3]) : 1.0F};
				}
				else
				{
					material.baseColor = {1.0F, 1.0F, 1.0F, 1.0F};
				}

				material.roughness = source.roughness.value_or(0.5F);
				material.metalness = source.metalness.value_or(0.0F);
				const auto emission = source.emissionColor.value_or(std::array< float, 3 >{0.0F, 0.0F, 0.0F});
				material.emissiveColor = {clamp01(emission[0]), clamp01(emission[1]), clamp01(emission[2]), 1.0F};
				material.emissiveStrength = source.emissionFactor.value_or(0.0F);
				// Tested on the source colour, not the strength: one channel above zero is enough,
				// and a black emission colour counts as none.
				material.hasEmission = source.emissionColor.has_value() && std::any_of(emission.begin(), emission.end(), [] (float value) { return value > 0.0F; });
				material.physicallyBased = source.physicallyBased;

				// The specular values are filled for physically based materials only; otherwise
				// the descriptor keeps its defaults.
				if ( material.physicallyBased )
				{
					material.specularFactor = source.specularFactor.value_or(1.0F);
					material.specularColor = source.specularColor.value_or(std::array< float, 3 >{1.0F, 1.0F, 1.0F});
				}

				material.opacity = source.opacity.value_or(1.0F);
			}
		}

		/** @brief The corners of the shape: position, normal, UV and up to four normalised influences. */
		void
		fillVertex (const SourceMesh & mesh, uint32_t corner, const LoaderOptions & options, bool skinned, ShapeType::Vertex & vertex)
		{
			// One corner index addresses positions, normals, UVs and influences alike. It must lie
			// within the positions, while the other arrays may be shorter or empty and then leave
			// the vertex's defaults.
			const auto & position = mesh.positions[corner];
			vertex.position = {position[0] * options.scale, position[1] * options.scale, position[2] * options.scale};

			if ( corner < mesh.normals.size() )
			{
				// Normals are directions, so the uniform scale applied to the position is left out
				// here.
				vertex.normal = mesh.normals[corner];
			}

			if ( corner < mesh.uvs.size() )
			{
				// V is flipped to move the origin from the bottom to the top of the image: 0.25
				// becomes 0.75.
				vertex.textureCoordinates = {mesh.uvs[corner][0], 1.0F - mesh.uvs[corner][1], 0.0F};
			}

			if ( !skinned || corner >= mesh.influences.size() )
			{
				return;
			}

			const auto & influences = mesh.influences[corner];
			// A vertex has four slots, so the first four influences are taken in the order the
			// source lists them.
			const auto count = std::min< size_t >(influences.size(), 4);
			float sum = 0.0F;

			for ( size_t slot = 0; slot < count; ++slot )
			{
				vertex.influences[slot] = static_cast< int32_t >(influences[slot].cluster);
				vertex.weights[slot] = influences[slot].weight;
				sum += influences[slot].weight;
			}

			// Dividing by the kept sum makes up for dropped influences: 0.4, 0.2, 0.1, 0.1 and a
			// dropped 0.2 sum to 0.8 and become 0.5, 0.25, 0.125, 0.125. A sum near zero is left
			// alone to avoid dividing by it.
			if ( sum > 1e-6F )
			{
				for ( size_t slot = 0; slot < count; ++slot )
				{
					vertex.weights[slot] /= sum;
				}
			}
		}

		// Fills one mesh entry. The keys are written first and the shape last, so each early
		// return leaves an entry that has its keys but no shape, and its index stays valid for the
		// nodes that use it.
		void
		describeMesh (const SourceScene & scene, const SourceMesh & mesh, size_t index, const std::string & prefix, const LoaderOptions & options, Mesh & entry)
		{
			entry.geometryKey = buildResourceKey(prefix, "Geometry/", mesh.name, index);
			entry.meshKey = buildResourceKey(prefix, "Mesh/", mesh.name, index);

			/* Step: the triangle count (faces are fans of their corners). */
			uint64_t triangles = 0;

			for ( size_t face = 0; face < mesh.faceCount(); ++face )
			{
				const auto corners = mesh.faceOffsets[face + 1] - mesh.faceOffsets[face];
				// Face f spans faceOffsets[f] to faceOffsets[f + 1], so there is one more offset
				// than faces. A face of n corners gives n - 2 triangles: 3 for a pentagon, none
				// for a point or an edge.
				triangles += corners >= 3 ? corners - 2 : 0;
			}

			if ( triangles == 0 )
			{
				TraceWarning{TracerTag} << "Mesh '" << entry.meshKey << "' has no valid triangle faces, using default.";

				return;
			}

			// The limit is tested on the 64-bit count, before vertex and triangle numbers are
			// narrowed to 32 bits below.
			if ( triangles >= MaxMeshTriangles )
			{
				TraceWarning{TracerTag} << "Mesh '" << entry.meshKey << "' has " << triangles << " triangles, more than a geometry holds, using default.";

				return;
			}

			// Normals count only when there is one for each position. A partial set is copied by
			// fillVertex where it reaches, then replaced by computed normals after the build.
			const bool hasNormals = !mesh.normals.empty() && mesh.normals.size() == mesh.positions.size();
			const bool hasUVs = !mesh.uvs.empty();
			// A mesh without parts is handled as a single part holding all its faces.
			const auto partCount = std::max< size_t >(mesh.parts.size(), 1);
			const bool severalParts = mesh.parts.size() >= 2;
			// Skinning needs animations enabled and a skin index that exists; otherwise the mesh
			// is built as a static one.
			const bool skinned = !options.ignoreAnimations && mesh.skin.has_value() && *mesh.skin < scene.skins.size();
			const auto clusterCount = skinned ? scene.skins[*mesh.skin].clusters.size() : 0;

			/* Step: the shape, part after part, each corner its own vertex. */
			auto shape = std::make_shared< ShapeType >();
			shape->build([&] (std::vector< ShapeType::Group > & groups, ShapeType::VertexArray & vertices, ShapeType::TriangleArray & shapeTriangles) {
				// Sized up front for the full count so that corners can be written by index; the
				// excess is cut off after the last part.
				vertices.resize(3 * triangles);
				shapeTriangles.reserve(triangles);
				uint32_t counter = 0;

				const auto addFace = [&] (uint32_t face) {
					// A part may name a face the mesh does not have; it is skipped, as its offsets
					// would be read out of range.
					if ( face >= mesh.faceCount() )
					{
						return;
					}

					const auto first = mesh.faceOffsets[face];
					const auto last = mesh.faceOffsets[face + 1];

					// The fan turns around the first corner: a quad with corners 0, 1, 2, 3 gives
					// (0, 1, 2) and (0, 2, 3). A face of fewer than three corners never enters the
					// loop.
					for ( auto corner = first + 1; last >= 3 && corner + 1 < last; ++corner )
					{
						const std::array< uint32_t, 3 > corners{mesh.faceCorners[first], mesh.faceCorners[corner], mesh.faceCorners[corner + 1]};

						for ( size_t slot = 0; slot < 3; ++slot )
						{
							fillVertex(mesh, corners[slot], options, skinned, vertices[counter + slot]);

							for ( auto & joint : vertices[counter + slot].influences )
							{
								/* A cluster index the skin does not have names no joint. */
								if ( joint >= 0 && static_cast< size_t >(joint) >= clusterCount )
								{
									joint = -1;
								}
							}
						}

						ShapeType::Triangle triangle;
						// Corners are not shared between triangles, so the indices simply run on:
						// 0, 1, 2, then 3, 4, 5.
						triangle.vertexIndices = {counter, counter + 1, counter + 2};
						shapeTriangles.push_back(triangle);
						counter += 3;
					}
				};

				for ( size_t part = 0; part < partCount; ++part )
				{
					const auto before = shapeTriangles.size();

					// The first part fills the group expected to be in the list already; later
					// parts append their own. A part without triangles still gets a group of
					// length zero, which keeps group numbers equal to part numbers and so to the
					// materials assigned below.
					if ( severalParts && part > 0 )
					{
						groups.emplace_back(static_cast< uint32_t >(before), 0);
					}

					if ( mesh.parts.empty() )
					{
						for ( uint32_t face = 0; face < mesh.faceCount(); ++face )
						{
							addFace(face);
						}
					}
					else
					{
						for ( const auto face : mesh.parts[part].faces )
						{
							addFace(face);
						}
					}

					if ( severalParts )
					{
						// A group is a first triangle and a count: if the first part adds 10
						// triangles and the second 6, the second group is (10, 6).
						groups.back().second = static_cast< uint32_t >(shapeTriangles.size() - before);
					}
					else
					{
						groups.back().second = static_cast< uint32_t >(shapeTriangles.size());
					}
				}

				// Fewer triangles may have been added than counted, as parts can leave faces out;
				// without this cut, unwritten vertices would stay at the end.
				vertices.resize(counter);

				return true;
			}, hasUVs, false);

			// Reached when the faces are valid but the parts name none of them.
			if ( shape->triangles().empty() )
			{
				TraceWarning{TracerTag} << "Generated shape is invalid for mesh '" << entry.meshKey << "', using default.";

				return;
			}

			if ( !hasNormals )
			{
				shape->computeTriangleNormal(false);
				shape->computeVertexNormal();
				TraceInfo{TracerTag} << "Generated smooth normals for mesh '" << entry.meshKey << "' (not provided by FBX).";
			}

			if ( skinned )
			{
				entry.skinIndex = *mesh.skin;
			}

			entry.parts.resize(partCount);

			for ( size_t part = 0; part < partCount; ++part )
			{
				// A part with no material, or with an index past the last one, keeps the default
				// part settings.
				if ( part < mesh.materials.size() && mesh.materials[part] && *mesh.materials[part] < scene.materials.size() )
				{
					entry.parts[part].materialIndex = *mesh.materials[part];
					entry.parts[part].doubleSided = scene.materials[*mesh.materials[part]].doubleSided;
				}
			}

			entry.shape = std::move(shape);
		}

		// Scales only the offset, which sits in elements 12 to 14 of the column-major matrix. When
		// points are multiplied by s, a transform Rv + t becomes Rv + s·t, so the rotation part
		// must not change.
		[[nodiscard]]
		Matrix4
		scaledTranslation (Matrix4 matrix, float scale) noexcept
		{
			matrix[12] *= scale;
			matrix[13] *= scale;
			matrix[14] *= scale;

			return matrix;
		}

		/**
		 * @brief Keeps the cluster order when every joint's parent comes before it; otherwise puts the joints in order of
		 * depth (stable), as animators need, the skin's slots naming their joints' new places.
		 */
		void
		orderParentsFirst (Skin & skin)
		{
			auto & joints = skin.skeleton.joints;
			const auto count = joints.size();
			bool parentFirst = true;

			for ( size_t joint = 0; joint < count; ++joint )
			{
				// A root has parent -1, which is below every index. A joint at place 0 with parent
				// 1 fails the test and triggers the sort.
				parentFirst = parentFirst && joints[joint].parentIndex < static_cast< int32_t >(joint);
			}

			if ( parentFirst )
			{
				return;
			}

			/* The parents come from the node tree: chains end within count steps. */
			std::vector< size_t > depth(count, 0);

			for ( size_t joint = 0; joint < count; ++joint )
			{
				// Counts the steps up to the root; the bound on depth also ends the walk if the
				// parents were to form a loop.
				for ( auto parent = joints[joint].parentIndex; parent >= 0 && depth[joint] <= count; parent = joints[static_cast< size_t >(parent)].parentIndex )
				{
					++depth[joint];
				}
			}

			std::vector< size_t > order(count);
			std::iota(order.begin(), order.end(), size_t{0});
			// A child is one step deeper than its parent, so sorting by depth puts parents first.
			// With parents [1, -1] the depths are [1, 0] and the order is [1, 0].
			std::stable_sort(order.begin(), order.end(), [&depth] (size_t left, size_t right) { return depth[left] < depth[right]; });
			std::vector< int32_t > place(count);

			for ( size_t position = 0; position < count; ++position )
			{
				// The inverse of order: it gives the new place of each old joint, where order
				// gives the old joint for each new place.
				place[order[position]] = static_cast< int32_t >(position);
			}

			std::vector< Base::Animation::Joint< float > > ordered;
			std::vector< std::optional< size_t > > orderedNodes;

			for ( const auto cluster : order )
			{
				auto joint = joints[cluster];
				// Parent indices still name old places and must be translated along with the move.
				// In the two-joint case, old joint 0 lands at place 1 and its parent 1 becomes 0.
				joint.parentIndex = joint.parentIndex >= 0 ? place[static_cast< size_t >(joint.parentIndex)] : -1;
				ordered.push_back(std::move(joint));
				orderedNodes.push_back(skin.jointNodes[cluster]);
			}

			joints = std::move(ordered);
			skin.jointNodes = std::move(orderedNodes);
			// Vertex influences name cluster slots, which do not move. The inverse bind matrices
			// therefore stay in cluster order, and only this table, from slot to joint, takes up
			// the new order.
			skin.skin.joints = std::move(place);
		}

		/** @brief One skin per deformer with clusters; the bone nodes recorded. */
		void
		describeSkins (const SourceScene & scene, const std::string & prefix, const LoaderOptions & options, Asset & asset, std::unordered_set< size_t > & boneNodes)
		{
			// One optional entry per source skin, so the skin indices held by meshes stay right; a
			// skin without clusters leaves its entry empty.
			asset.skins.resize(scene.skins.size());

			for ( size_t index = 0; index < scene.skins.size(); ++index )
			{
				const auto & source = scene.skins[index];
				const auto count = source.clusters.size();

				if ( count == 0 )
				{
					continue;
				}

				// Filled for all clusters before any joint is described, because a joint's parent
				// may belong to a later cluster. If two clusters name the same node, the later one
				// is found.
				std::unordered_map< size_t, int32_t > clusterOfNode;

				for ( size_t cluster = 0; cluster < count; ++cluster )
				{
					if ( const auto bone = source.clusters[cluster].boneNode; bone && *bone < scene.nodes.size() )
					{
						clusterOfNode[*bone] = static_cast< int32_t >(cluster);
					}
				}

				Skin skin;
				/* The index keeps apart the skins of meshes that share a name (assimp names a skin after its mesh). */
				skin.name = buildResourceKey(prefix, "Skeleton/", source.name, index);
				skin.skeleton.joints.resize(count);
				skin.skin.inverseBindMatrices.resize(count);

				for ( size_t cluster = 0; cluster < count; ++cluster )
				{
					auto & joint = skin.skeleton.joints[cluster];
					const auto bone = source.clusters[cluster].boneNode;
					skin.skin.joints.push_back(static_cast< int32_t >(cluster));

					// A cluster without a usable bone still gets a joint: dropping it would shift
					// the cluster indices stored in the vertices. The generated name holds the
					// cluster number.
					if ( !bone || *bone >= scene.nodes.size() )
					{
						joint.name = "missing_bone_" + std::to_string(cluster);

						continue;
					}

					const auto & node = scene.nodes[*bone];
					boneNodes.insert(*bone);
					joint.name = node.name.empty() ? "bone_" + std::to_string(cluster) : node.name;
					// The bind matrix takes the same scale as the mesh positions, so that vertices
					// and joints stay in one unit.
					joint.matrix = scaledTranslation(source.clusters[cluster].geometryToBone, options.scale);
					skin.skin.inverseBindMatrices[cluster] = joint.matrix;

					/* The nearest ancestor that is a bone of this skin (the walk is bounded by the node count). */
					auto ancestor = node.parent;

					for ( size_t steps = 0; ancestor && *ancestor < scene.nodes.size() && steps <= scene.nodes.size(); ++steps )
					{
						// Nodes that are not bones of this skin are passed over: in a chain hips,
						// twist, knee where only hips and knee have clusters, the knee's parent is
						// the hips. If no ancestor is found, the parent index keeps its default.
						if ( const auto found = clusterOfNode.find(*ancestor); found != clusterOfNode.end() )
						{
							joint.parentIndex = found->second;

							break;
						}

						ancestor = scene.nodes[*ancestor].parent;
					}

					const auto & local = node.local;
					joint.localTranslation = {local.translation[0] * options.scale, local.translation[1] * options.scale, local.translation[2] * options.scale};
					joint.localRotation = local.rotation;
					joint.localScale = local.scale;
				}

				// Must be complete before the reordering, which moves these entries together with
				// the joints. An entry without a node marks a joint that no clip can drive.
				for ( const auto & cluster : source.clusters )
				{
					skin.jointNodes.push_back(cluster.boneNode && *cluster.boneNode < scene.nodes.size() ? cluster.boneNode : std::nullopt);
				}

				orderParentsFirst(skin);
				// Built after the reordering, since that replaces the joint list.
				skin.skeleton.buildNameIndex();
				asset.skins[index] = std::move(skin);
			}
		}

		// Reads only the last key of each channel, so keys must be in ascending time, as
		// sampleAnimStack writes them. No keys give a duration of 0.
		[[nodiscard]]
		float
		clipDuration (const std::vector< Channel > & channels) noexcept
		{
			float duration = 0.0F;

			for ( const auto & channel : channels )
			{
				if ( !channel.vectorKeys.empty() )
				{
					duration = std::max(duration, channel.vectorKeys.back().time);
				}

				if ( !channel.rotationKeys.empty() )
				{
					duration = std::max(duration, channel.rotationKeys.back().time);
				}
			}

			return duration;
		}

		void
		describeClips (const SourceScene & scene, const std::string & prefix, const LoaderOptions & options, Asset & asset)
		{
			/* The first skin's joints in its skeleton's order: the channels' joint indices are that skeleton's. */
			const auto jointNodes = asset.skins.empty() || !asset.skins.front() ? std::vector< std::optional< size_t > >{} : asset.skins.front()->jointNodes;

			for ( size_t index = 0; index < scene.stacks.size(); ++index )
			{
				auto channels = sampleAnimStack(scene, scene.stacks[index], jointNodes, options.scale);

				if ( channels.empty() )
				{
					continue;
				}

				auto & clip = asset.clips.emplace_back();
				// An unnamed clip takes the number of its stack, so skipped stacks leave gaps in
				// the numbering.
				clip.name = scene.stacks[index].name.empty() ? "clip_" + std::to_string(index) : scene.stacks[index].name;
				clip.key = prefix + "Animation/" + clip.name;
				clip.duration = clipDuration(channels);
				clip.channels = std::move(channels);
			}
		}

		// Expands the rotation into a column-major matrix, four values per axis, and hands the
		// scale over separately. The quaternion must be of unit length. For a quarter turn around
		// Z, z and w are about 0.707 and the first four values become 0, 1, 0, 0: X is turned onto
		// Y.
		[[nodiscard]]
		Base::Math::CartesianFrame< float >
		frameOf (const Transform & local) noexcept
		{
			const auto & rotation = local.rotation;
			const float x = rotation.x();
			const float y = rotation.y();
			const float z = rotation.z();
			const float w = rotation.w();
			const Matrix4 matrix{std::array< float, 16 >{
				1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - w * y), 0,
				2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x), 0,
				2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y), 0,
				0, 0, 0, 1
			}};
			Base::Math::CartesianFrame< float > frame{matrix, local.scale};
			frame.setPosition(local.translation[0], local.translation[1], local.translation[2]);

			return frame;
		}

		void
		describeNodes (const SourceScene & scene, const std::string & prefix, const LoaderOptions & options, const std::unordered_set< size_t > & boneNodes, Asset & asset)
		{
			// Maps a scene node to its place in the asset, and is empty for nodes left out. Both
			// numberings differ as soon as one node is excluded.
			std::vector< std::optional< size_t > > described(scene.nodes.size());

			for ( size_t index = 0; index < scene.nodes.size(); ++index )
			{
				const auto & node = scene.nodes[index];

				/* Nodes come parents first: an excluded parent excludes its subtree. */
				if ( node.parent && (*node.parent >= index || !described[*node.parent]) )
				{
					continue;
				}

				if ( !node.name.empty() && options.excludedNodeNames.contains(node.name) )
				{
					continue;
				}

				const auto position = asset.nodes.size();
				described[index] = position;

				if ( boneNodes.contains(index) )
				{
					// The set holds places in the asset's node list, whereas boneNodes holds scene
					// indices.
					asset.jointNodes.insert(position);
				}

				auto & descriptor = asset.nodes.emplace_back();
				descriptor.name = prefix + "Node/" + (node.name.empty() ? std::to_string(node.elementId) : node.name);
				descriptor.frame = frameOf(node.local);

				if ( node.mesh && *node.mesh < asset.meshes.size() )
				{
					descriptor.meshIndex = *node.mesh;
				}
			}

			// Links the nodes by their new places. A described node with a parent is sure to have
			// a described parent, because the first pass drops it otherwise, so the lookup is not
			// tested again.
			for ( size_t index = 0; index < scene.nodes.size(); ++index )
			{
				if ( !described[index] )
				{
					continue;
				}

				if ( const auto parent = scene.nodes[index].parent; parent )
				{
					asset.nodes[*described[*parent]].children.push_back(*described[index]);
				}
				else
				{
					asset.rootNodes.push_back(*described[index]);
				}
			}
		}
	}

	// Chooses by extension alone, ignoring case: "Skin.TGA" gives 1 and "photo.JPEG" gives 3,
	// while any other name, even an empty one, gives 2. The content is not examined.
	uint8_t
	embeddedFormatHint (std::string_view filename) noexcept
	{
		std::string lower{filename};
		// The parameter is unsigned because std::tolower is undefined for negative values, which a
		// plain char can hold for non-ASCII bytes.
		std::transform(lower.begin(), lower.end(), lower.begin(), [] (unsigned char character) { return static_cast< char >(std::tolower(character)); });

		if ( lower.ends_with(".tga") )
		{
			return 1;
		}

		if ( lower.ends_with(".jpg") || lower.ends_with(".jpeg") )
		{
			return 3;
		}

		return 2;
	}

	// The order matters from the meshes on: describeNodes checks mesh indices against the sized
	// list and needs the bone set from describeSkins, and describeClips reads the first described
	// skin. With animations ignored, the bone set stays empty and no node is marked as a joint.
	Asset
	analyse (const SourceScene & scene, const std::string & prefix, const std::filesystem::path & directory, const LoaderOptions & options)
	{
		Asset asset;
		describeImages(scene, prefix, directory, asset);
		describeMaterials(scene, prefix, asset);
		asset.meshes.resize(scene.meshes.size());

		for ( size_t index = 0; index < scene.meshes.size(); ++index )
		{
			describeMesh(scene, scene.meshes[index], index, prefix, options, asset.meshes[index]);
		}

		std::unordered_set< size_t > boneNodes;

		if ( !options.ignoreAnimations && !scene.skins.empty() )
		{
			describeSkins(scene, prefix, options, asset, boneNodes);

			if ( !scene.stacks.empty() )
			{
				describeClips(scene, prefix, options, asset);
			}
		}

		describeNodes(scene, prefix, options, boneNodes, asset);

		return asset;
	}

	// Bakes three channels, translation, rotation and scale, for each slot that has a node. A
	// channel's target is the slot number, not the node index, so jointNodes must be in the order
	// of the skeleton that will play the clip. An empty result means the stack was skipped.
	std::vector< Channel >
	sampleAnimStack (const SourceScene & scene, const SourceStack & stack, const std::vector< std::optional< size_t > > & jointNodes, float scale)
	{
		const double begin = stack.begin;
		const double end = stack.end;
		const double duration = end - begin;

		// The difference is tested too, since two finite ends far enough apart can overflow to
		// infinity.
		if ( !std::isfinite(begin) || !std::isfinite(end) || !std::isfinite(duration) )
		{
			TraceWarning{TracerTag} << "Animation stack '" << stack.name << "' has a non-finite time range, skipped.";

			return {};
		}

		const auto joints = static_cast< uint64_t >(std::count_if(jointNodes.begin(), jointNodes.end(), [] (const auto & node) { return node.has_value(); }));

		if ( duration <= 0.0 || joints == 0 )
		{
			return {};
		}

		/* The limit is tested in floating point first: a huge finite duration would overflow the sample count. */
		const double samples = std::ceil(BakeRate * duration) + 1.0;

		if ( samples * static_cast< double >(joints) * 3.0 > static_cast< double >(MaxBakedKeys) )
		{
			TraceWarning{TracerTag} << "Animation stack '" << stack.name << "' (" << duration << " s, " << joints << " joints) exceeds " << MaxBakedKeys << " keyframes, skipped.";

			return {};
		}

		const auto count = static_cast< size_t >(samples);
		std::vector< Channel > channels;
		channels.reserve(3 * jointNodes.size());

		for ( size_t slot = 0; slot < jointNodes.size(); ++slot )
		{
			if ( !jointNodes[slot] )
			{
				continue;
			}

			Channel translation;
			Channel rotation;
			Channel scaling;
			translation.targetPath = Base::Animation::TargetPath::Translation;
			rotation.targetPath = Base::Animation::TargetPath::Rotation;
			scaling.targetPath = Base::Animation::TargetPath::Scale;

			for ( auto * channel : {&translation, &rotation, &scaling} )
			{
				channel->targetJoint = static_cast< int32_t >(slot);
				channel->interpolation = Base::Animation::Interpolation::Linear;
			}

			translation.vectorKeys.reserve(count);
			rotation.rotationKeys.reserve(count);
			scaling.vectorKeys.reserve(count);

			for ( size_t sample = 0; sample < count; ++sample )
			{
				// The time is computed from the sample number rather than summed up, so rounding
				// errors do not build up over a long stack.
				const double time = std::min(begin + static_cast< double >(sample) * (1.0 / BakeRate), end);
				const auto transform = evaluateTransform(scene, stack, *jointNodes[slot], time);
				// Curves are evaluated in stack time, but keys count from the stack's start, so
				// each clip begins at 0.
				const auto keyTime = static_cast< float >(time - begin);
				const auto & position = transform.translation;
				translation.vectorKeys.push_back({keyTime, {position[0] * scale, position[1] * scale, position[2] * scale}, {}, {}});
				rotation.rotationKeys.push_back({keyTime, transform.rotation, Quaternion{0.0F, 0.0F, 0.0F, 1.0F}, Quaternion{0.0F, 0.0F, 0.0F, 1.0F}});
				scaling.vectorKeys.push_back({keyTime, transform.scale, {}, {}});
			}

			channels.push_back(std::move(translation));
			channels.push_back(std::move(rotation));
			channels.push_back(std::move(scaling));
		}

		return channels;
	}

	std::vector< Clip >
	analyseClipsOnly (const SourceScene & scene, const Base::Animation::Skeleton< float > & skeleton, const std::string & name, const std::string & prefix, const LoaderOptions & options)
	{
		std::unordered_map< std::string_view, size_t > nodeByName;

		for ( size_t index = 0; index < scene.nodes.size(); ++index )
		{
			// try_emplace keeps the first node of a given name; later namesakes are ignored. The
			// keys are views into the scene's own strings and must not outlive it.
			nodeByName.try_emplace(scene.nodes[index].name, index);
		}

		std::vector< std::optional< size_t > > jointNodes;
		size_t resolved = 0;

		for ( const auto & joint : skeleton.joints )
		{
			// Joints without a name are left unresolved; otherwise they could match an unnamed
			// node.
			const auto found = joint.name.empty() ? nodeByName.end() : nodeByName.find(joint.name);
			jointNodes.push_back(found != nodeByName.end() ? std::optional< size_t >{found->second} : std::nullopt);
			resolved += found != nodeByName.end() ? 1 : 0;
		}

		if ( resolved == 0 )
		{
			TraceError{TracerTag} << "Animation file '" << name << "' shares no joint names with its target skeleton. Aborting.";

			return {};
		}

		if ( resolved < skeleton.joints.size() )
		{
			TraceInfo{TracerTag} << "Resolved " << resolved << " / " << skeleton.joints.size() << " joints by name in '" << name << "'. Missing joints will hold their bind-pose value.";
		}

		std::unordered_set< int32_t > roots;

		if ( options.stripRootMotion )
		{
			for ( const auto root : skeleton.rootJoints() )
			{
				roots.insert(static_cast< int32_t >(root));
			}
		}

		std::vector< Clip > clips;

		for ( size_t index = 0; index < scene.stacks.size(); ++index )
		{
			auto channels = sampleAnimStack(scene, scene.stacks[index], jointNodes, options.scale);

			if ( channels.empty() )
			{
				continue;
			}

			for ( auto & channel : channels )
			{
				// Removes horizontal travel from the root joints by zeroing X and Z, while Y keeps
				// its up and down movement. Rotation and scale channels are untouched.
				if ( channel.targetPath == Base::Animation::TargetPath::Translation && roots.contains(channel.targetJoint) )
				{
					for ( auto & key : channel.vectorKeys )
					{
						key.value[0] = 0.0F;
						key.value[2] = 0.0F;
					}
				}
			}

			auto & clip = clips.emplace_back();
			// The plain name is used only when the file has exactly one stack. With several, the
			// stack number is added: for the name "walk", if stack 0 gives no channels, the first
			// clip is "walk_1".
			clip.name = scene.stacks.size() == 1 ? name : name + "_" + std::to_string(index);
			clip.key = prefix + "Animation/" + clip.name;
			clip.duration = clipDuration(channels);
			clip.channels = std::move(channels);
		}

		return clips;
	}
}
