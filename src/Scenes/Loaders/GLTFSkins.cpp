/*
 * Turns the document's skins into skeletons whose joints are listed parents first, and works out
 * where each skeleton sits relative to the meshes that use it. describeSkins drives the work: it
 * builds the parent list once, reads a skin's inverse bind matrices, asks skeletonLayout for the
 * root and joint order, then fills the asset. Three numberings are in play: node indices,
 * positions in the skin's joint list and positions in the skeleton, and the layout's maps convert
 * between them. Upward walks follow the parent list and end at -1, so they rely on the hierarchy
 * holding no cycle.
 */
#include "GLTFParser.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <unordered_set>

#include "Base/Math/Quaternion.hpp"
#include "Tracer.hpp"

/* glTF skins into engine skeletons: joints parent-first, non-joint nodes between the joints and the mesh carried along. */

namespace Ovl::Scenes::Loaders::GLTF
{
	using Matrix4 = Base::Math::Matrix< 4, float >;

	std::vector< int32_t >
	parentList (const Document & document)
	{
		std::vector< int32_t > parents(document.nodes.size(), -1);

		for ( size_t node = 0; node < document.nodes.size(); ++node )
		{
			for ( const auto child : document.nodes[node].children )
			{
				// Child indices are used unchecked, and a node listed under two parents would keep
				// the later one; both rely on the checks made by parse().
				parents[child] = static_cast< int32_t >(node);
			}
		}

		return parents;
	}

	namespace
	{
		/** @brief Per joint (skin order), the position of its nearest joint ancestor, -1 for none. */
		std::vector< int32_t >
		jointParents (const SkinData & skin, const std::vector< int32_t > & parents)
		{
			std::unordered_map< uint64_t, int32_t > position;

			for ( size_t index = 0; index < skin.joints.size(); ++index )
			{
				position[skin.joints[index]] = static_cast< int32_t >(index);
			}

			std::vector< int32_t > result(skin.joints.size(), -1);

			for ( size_t index = 0; index < skin.joints.size(); ++index )
			{
				// The walk starts at the parent, so a joint is never its own ancestor, and passes
				// over non-joint nodes: with joint 2 under plain node 6 under joint 4, the result
				// for 2 is the position of 4.
				for ( auto node = parents[skin.joints[index]]; node != -1; node = parents[static_cast< size_t >(node)] )
				{
					if ( const auto found = position.find(static_cast< uint64_t >(node)); found != position.end() )
					{
						result[index] = found->second;
						break;
					}
				}
			}

			return result;
		}
	}

	std::vector< size_t >
	parentFirstJointOrder (const SkinData & skin, const std::vector< int32_t > & parents)
	{
		const auto jointParent = jointParents(skin, parents);
		std::vector< size_t > order(skin.joints.size());
		std::iota(order.begin(), order.end(), size_t{0});
		bool parentFirst = true;

		for ( size_t index = 0; index < jointParent.size(); ++index )
		{
			// A list that already has each parent before its children is returned unchanged, so
			// the skin's own numbering survives wherever it can.
			parentFirst = parentFirst && (jointParent[index] < 0 || static_cast< size_t >(jointParent[index]) < index);
		}

		if ( parentFirst )
		{
			return order;
		}

		/* Depth in joint-parent links, memoised along each walk. */
		std::vector< int64_t > depth(skin.joints.size(), -1);

		for ( size_t index = 0; index < skin.joints.size(); ++index )
		{
			std::vector< size_t > walk;
			auto current = static_cast< int64_t >(index);

			// Stops above a topmost joint or at one whose depth is known; the size test bounds the
			// walk even if the links formed a loop.
			while ( current >= 0 && depth[static_cast< size_t >(current)] < 0 && walk.size() <= skin.joints.size() )
			{
				walk.push_back(static_cast< size_t >(current));
				current = jointParent[static_cast< size_t >(current)];
			}

			// Starting from -1 gives a topmost joint depth 0 after the increment below.
			auto known = current >= 0 ? depth[static_cast< size_t >(current)] : -1;

			// The walk was gathered from child to parent, so it is replayed backwards to number
			// the parent first.
			for ( auto step = walk.rbegin(); step != walk.rend(); ++step )
			{
				depth[*step] = ++known;
			}
		}

		// A parent's depth is always less than its child's, so sorting by depth puts parents
		// first; stability keeps the skin's order among equals. With joints {5, 3} and 5 a child
		// of 3, the depths are {1, 0} and the order is {1, 0}.
		std::stable_sort(order.begin(), order.end(), [&depth] (size_t a, size_t b) { return depth[a] < depth[b]; });

		return order;
	}

	SkeletonLayout
	skeletonLayout (const Document & document, size_t skinIndex, const std::vector< int32_t > & parents)
	{
		const auto & skin = document.skins[skinIndex];
		const auto & joints = skin.joints;
		SkeletonLayout layout;
		const std::unordered_set< uint64_t > jointSet(joints.begin(), joints.end());

		/* Step: the root, the lowest node of the mesh node's chain strictly above every joint. */
		int64_t meshNode = -1;

		for ( size_t node = 0; node < document.nodes.size(); ++node )
		{
			// The first node that has both this skin and a mesh decides the root; if there is
			// none, the root stays -1.
			if ( document.nodes[node].skin == skinIndex && document.nodes[node].mesh )
			{
				meshNode = static_cast< int64_t >(node);
				break;
			}
		}

		if ( meshNode >= 0 )
		{
			std::unordered_map< int64_t, size_t > chain;

			for ( auto node = meshNode; node != -1; node = parents[static_cast< size_t >(node)] )
			{
				// Maps each node from the mesh node upwards to its distance: 0 for the mesh node
				// itself, 1 for its parent, and so on.
				chain.emplace(node, chain.size());
			}

			std::unordered_map< int64_t, int64_t > memo;
			int64_t highest = -1;

			for ( const auto joint : joints )
			{
				int64_t found = -1;
				std::vector< int64_t > walk;

				// Starting at the joint's parent is what keeps the root strictly above each joint,
				// so the root is never a joint itself.
				for ( int64_t node = parents[joint]; node != -1; node = parents[static_cast< size_t >(node)] )
				{
					if ( const auto known = memo.find(node); known != memo.end() )
					{
						found = known->second;
						break;
					}

					if ( const auto onChain = chain.find(node); onChain != chain.end() )
					{
						found = static_cast< int64_t >(onChain->second);
						break;
					}

					walk.push_back(node);
				}

				for ( const auto node : walk )
				{
					// Nodes off the chain remember where their branch meets it, or -1, so joints
					// sharing ancestors do not climb them again.
					memo[node] = found;
				}

				// One joint that never meets the chain means there is no common ancestor, whatever
				// the others found.
				if ( found < 0 )
				{
					highest = -1;
					break;
				}

				// The farthest meeting point is an ancestor of all the joints. With the chain 7,
				// 4, 1 at distances 0, 1, 2, joints meeting it at 4 and at 1 give 2, so the root
				// is node 1.
				highest = std::max(highest, found);
			}

			if ( highest >= 0 )
			{
				auto node = meshNode;

				for ( int64_t step = 0; step < highest; ++step )
				{
					node = parents[static_cast< size_t >(node)];
				}

				layout.root = static_cast< int32_t >(node);
			}
		}

		/* Step: the non-joint nodes between the joints and the root. */
		std::vector< uint64_t > carried;
		std::unordered_set< uint64_t > carriedSet;

		for ( const auto joint : joints )
		{
			// With a root of -1 the climb goes on to the top of the tree, carrying each non-joint
			// ancestor.
			for ( auto node = parents[joint]; node != -1 && node != layout.root; node = parents[static_cast< size_t >(node)] )
			{
				const auto index = static_cast< uint64_t >(node);

				// Another joint's own pass covers what lies above it, and a carried node's
				// ancestors were already handled, so no node is carried twice.
				if ( jointSet.contains(index) || carriedSet.contains(index) )
				{
					break;
				}

				carried.push_back(index);
				carriedSet.insert(index);
			}
		}

		layout.carriedCount = carried.size();

		/* Step: the order, parents first. */
		const auto jointOrder = parentFirstJointOrder(skin, parents);

		if ( carried.empty() )
		{
			for ( const auto position : jointOrder )
			{
				layout.order.push_back(joints[position]);
			}
		}
		else
		{
			// Carried nodes go in first, so the stable sort below places them ahead of joints of
			// the same depth.
			std::vector< uint64_t > members = carried;

			for ( const auto position : jointOrder )
			{
				members.push_back(joints[position]);
			}

			std::unordered_map< uint64_t, int64_t > depth;
			// Depth here counts skeleton members only: the climb ends at the first node that is
			// neither joint nor carried, and the topmost member gets 0.
			const auto memberDepth = [&] (uint64_t start) {
				std::vector< uint64_t > walk;
				int64_t known = -1;

				for ( int64_t node = static_cast< int64_t >(start); node != -1; node = parents[static_cast< size_t >(node)] )
				{
					const auto index = static_cast< uint64_t >(node);

					if ( const auto found = depth.find(index); found != depth.end() )
					{
						known = found->second;
						break;
					}

					if ( !jointSet.contains(index) && !carriedSet.contains(index) )
					{
						break;
					}

					walk.push_back(index);
				}

				for ( auto step = walk.rbegin(); step != walk.rend(); ++step )
				{
					depth[*step] = ++known;
				}

				return depth[start];
			};

			for ( const auto member : members )
			{
				// Called for its effect on the depth map: each member needs its entry before the
				// sort compares them.
				memberDepth(member);
			}

			std::stable_sort(members.begin(), members.end(), [&depth] (uint64_t a, uint64_t b) { return depth[a] < depth[b]; });
			layout.order = std::move(members);
		}

		for ( size_t position = 0; position < layout.order.size(); ++position )
		{
			layout.jointOfNode.emplace(layout.order[position], static_cast< int32_t >(position));
		}

		layout.jointIndices.reserve(joints.size());

		for ( const auto joint : joints )
		{
			// Both branches above put each joint into the order, so the lookup finds it; at()
			// would throw otherwise.
			layout.jointIndices.push_back(layout.jointOfNode.at(joint));
		}

		return layout;
	}

	Matrix4
	nodeWorldMatrix (const Document & document, int32_t node, const std::vector< int32_t > & parents, float scale)
	{
		Matrix4 world;

		for ( size_t steps = 0; node != -1 && steps <= document.nodes.size(); ++steps )
		{
			const auto & record = document.nodes[static_cast< size_t >(node)];
			const auto [x, y, z, w] = record.rotation;
			// Only translations take the import scale; the node's own scale factors are ratios and
			// stay as they are.
			const auto local = Base::Math::composeTRS(Base::Math::Vector< 3, float >{record.translation[0] * scale, record.translation[1] * scale, record.translation[2] * scale},
				Base::Math::Quaternion< float >{x, y, z, w}, Base::Math::Vector< 3, float >{record.scale[0], record.scale[1], record.scale[2]});
			// The parent's matrix goes on the left, so the climb ends with root * ... * parent *
			// node.
			world = local * world;
			node = parents[static_cast< size_t >(node)];
		}

		return world;
	}

	namespace
	{
		/** @brief Whether the determinant is negligible against the product of the columns' largest elements. */
		[[nodiscard]]
		bool
		isSingular (const Matrix4 & matrix) noexcept
		{
			// An affine matrix has the determinant of its upper 3x3 part, so its translation is
			// left out: counted in the product, an offset of 1e7 would make an unscaled matrix
			// look singular.
			const bool affine = matrix[3] == 0.0F && matrix[7] == 0.0F && matrix[11] == 0.0F && matrix[15] == 1.0F;
			const size_t size = affine ? 3 : 4;
			float product = 1.0F;

			for ( size_t column = 0; column < size; ++column )
			{
				float largest = 0.0F;

				for ( size_t row = 0; row < size; ++row )
				{
					largest = std::max(largest, std::abs(matrix[column * 4 + row]));
				}

				product *= largest;
			}

			// The test is relative to size: a uniform scale of 0.001 gives about 1e-9 on both
			// sides before the factor and passes as invertible, while a zero column gives 0 <= 0
			// and is singular.
			return std::abs(matrix.determinant()) <= 1.1920929e-7F * product;
		}

		[[nodiscard]]
		bool
		sameMatrix (const Matrix4 & a, const Matrix4 & b) noexcept
		{
			for ( size_t index = 0; index < 16; ++index )
			{
				// The tolerance is absolute for each element, not relative to its size as in
				// isSingular.
				if ( std::abs(a[index] - b[index]) > 1.1920929e-7F )
				{
					return false;
				}
			}

			return true;
		}
	}

	// Needs asset.meshoptCache to be set, since it is dereferenced to read the inverse bind
	// matrices.
	void
	describeSkins (const Document & document, const std::string & prefix, const LoaderOptions & options, Asset & asset)
	{
		const auto parents = parentList(document);
		const auto scale = options.scale;
		std::unordered_set< uint64_t > animated;

		for ( const auto & animation : document.animations )
		{
			for ( const auto & channel : animation.channels )
			{
				if ( channel.node )
				{
					animated.insert(*channel.node);
				}
			}
		}

		for ( size_t skinIndex = 0; skinIndex < document.skins.size(); ++skinIndex )
		{
			const auto & skin = document.skins[skinIndex];

			if ( skin.joints.empty() )
			{
				continue;
			}

			/* Step: the inverse bind matrices, translations times the scale. */
			std::vector< Matrix4 > inverseBinds(skin.joints.size());

			// Without an accessor, or with one that has no buffer view, the matrices keep their
			// default value instead of being read as zeros.
			if ( skin.inverseBindMatrices && document.accessors[*skin.inverseBindMatrices].bufferView )
			{
				readAccessor< float >(document, *asset.meshoptCache, *skin.inverseBindMatrices, 16, [&] (uint64_t index, const float * values) {
					// The accessor may hold more matrices than the skin has joints; the surplus is
					// ignored.
					if ( index < inverseBinds.size() )
					{
						std::array< float, 16 > columns{};
						std::copy(values, values + 16, columns.begin());
						// Elements 12 to 14 are the translation of the column-major matrix. They
						// take the same scale as the node translations, so bind pose and joints
						// stay in one unit: at scale 0.01, 250 becomes 2.5.
						columns[12] *= scale;
						columns[13] *= scale;
						columns[14] *= scale;
						inverseBinds[index] = Matrix4{columns};
					}
				});
			}

			/* Step: the layout and the joints in its order. */
			const auto layout = skeletonLayout(document, skinIndex, parents);
			std::unordered_map< uint64_t, size_t > skinPosition;

			for ( size_t index = 0; index < skin.joints.size(); ++index )
			{
				skinPosition[skin.joints[index]] = index;
			}

			auto & described = asset.skins.emplace_back();
			described.name = prefix + "/skeleton/" + (skin.name.empty() ? "skin_" + std::to_string(skinIndex) : skin.name);

			for ( const auto node : layout.order )
			{
				const auto & record = document.nodes[node];
				auto & joint = described.skeleton.joints.emplace_back();
				joint.name = record.name;

				if ( const auto parent = parents[node]; parent != -1 )
				{
					// A parent outside the layout, such as the root, is not found, and the joint
					// keeps its default parent index.
					if ( const auto found = layout.jointOfNode.find(static_cast< uint64_t >(parent)); found != layout.jointOfNode.end() )
					{
						joint.parentIndex = found->second;
					}
				}

				joint.localTranslation = {record.translation[0] * scale, record.translation[1] * scale, record.translation[2] * scale};
				joint.localRotation = {record.rotation[0], record.rotation[1], record.rotation[2], record.rotation[3]};
				joint.localScale = {record.scale[0], record.scale[1], record.scale[2]};

				// Carried nodes are not in the skin's list, so they have no inverse bind matrix
				// and keep the default.
				if ( const auto found = skinPosition.find(node); found != skinPosition.end() )
				{
					joint.matrix = inverseBinds[found->second];
				}
			}

			if ( layout.carriedCount != 0 )
			{
				TraceInfo{TracerTag} << "Skin #" << skinIndex << ": " << layout.carriedCount << " non-joint node(s) between the joints and the mesh's common ancestor carried into the skeleton.";
			}

			// Runs after the loop because the index needs all the joints with their names.
			described.skeleton.buildNameIndex();
			// Joint indices and inverse bind matrices both follow the skin's order, not the
			// skeleton's, and must stay parallel.
			described.skin.joints = layout.jointIndices;
			described.skin.inverseBindMatrices = inverseBinds;

			/* Step: the meshes of this skin and where their skeleton sits relative to them. */
			const auto rootWorld = nodeWorldMatrix(document, layout.root, parents, scale);

			for ( size_t node = 0; node < document.nodes.size(); ++node )
			{
				const auto & record = document.nodes[node];

				if ( record.skin != skinIndex || !record.mesh )
				{
					continue;
				}

				const auto mesh = *record.mesh;
				// Set before the singularity test, so a mesh with no usable root transform is
				// still tied to its skin.
				asset.meshSkins[mesh] = skinIndex;
				const auto world = nodeWorldMatrix(document, static_cast< int32_t >(node), parents, scale);

				if ( isSingular(world) )
				{
					TraceWarning{TracerTag} << "The skinned mesh node #" << node << " has a singular world transform: its skeleton keeps no root transform.";

					continue;
				}

				// Takes the root's space, in which the topmost joints are placed, into the mesh
				// node's space. With no rotation or scaling, a root at x = 5 and a mesh node at x
				// = 7 give a shift of -2.
				const auto transform = world.inverse() * rootWorld;

				if ( const auto stored = asset.meshRootTransforms.find(mesh); stored == asset.meshRootTransforms.end() )
				{
					asset.meshRootTransforms.emplace(mesh, transform);
				}
				else if ( !sameMatrix(stored->second, transform) )
				{
					TraceWarning{TracerTag} << "The skinned mesh #" << mesh << " is used by nodes with different transforms: the first one's is kept.";
				}

				if ( static_cast< int32_t >(node) != layout.root )
				{
					// The root transform is computed once from the nodes' stored poses, so
					// animation of the mesh node or of a node below the root is not reflected in
					// it; the first such node is reported.
					for ( auto above = static_cast< int32_t >(node); above != -1 && above != layout.root; above = parents[static_cast< size_t >(above)] )
					{
						if ( animated.contains(static_cast< uint64_t >(above)) )
						{
							TraceWarning{TracerTag} << "The node #" << above << " above the skinned mesh node #" << node << " is animated: the skinned mesh does not follow that animation.";
							break;
						}
					}
				}
			}
		}
	}
}
